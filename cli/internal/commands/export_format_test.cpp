/*
 * Pins the exact text of each export format, first for the quoting functions alone, then for
 * jsonDocument, then for writeExport as a whole. The quoting tests run tables of values and
 * expected forms, while the writeExport tests compare output, messages and count for one list of
 * secrets. The last test passes a stream that has already failed, to fix which formats report it.
 */
#include "commands/export_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "testing/exports.h"
#include "testing/files.h"
#include "testing/secrets.h"

namespace bk::commands {
namespace {

using testsupport::secrets;
using testsupport::TempDir;
using testsupport::writeExported;
using testsupport::Written;

TEST(QuoteDotenv, Forms) {
  // Each value is paired with its exact quoted form. The single quote or line break in a value
  // decides the form, so $HOME is left alone in the third row but escaped once a single quote and
  // a line break are present.
  const struct {
    std::string_view value, quoted;
  } cases[] = {
      {"abc", "'abc'"},
      {"", "''"},
      {"$HOME \\n \"x\" `y`\t z", "'$HOME \\n \"x\" `y`\t z'"},  // literal inside single quotes
      {"it's", "\"it's\""},
      {"a\nb", "\"a\\nb\""},
      {"a\rb", "\"a\\rb\""},
      {"it's\n$HOME", "\"it's\\n\\$HOME\""},
      {"'\\\"$`\n\r", "\"'\\\\\\\"\\$\\`\\n\\r\""},
      {"\\n'", "\"\\\\n'\""},  // an inserted backslash is never escaped again
      {"caf\xc3\xa9'", "\"caf\xc3\xa9'\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteDotenv(c.value), c.quoted) << c.value;
}

TEST(QuoteShell, Forms) {
  EXPECT_EQ(quoteShell("abc"), "'abc'");
  EXPECT_EQ(quoteShell(""), "''");
  EXPECT_EQ(quoteShell("it's"), "'it'\\''s'");
  // Each inner quote takes four characters, '\'' , so two of them plus the outer pair make ten.
  EXPECT_EQ(quoteShell("''"), "''\\'''\\'''");
  EXPECT_EQ(quoteShell("a\nb $X \\ \""), "'a\nb $X \\ \"'");
  // The two line functions differ in the export prefix and in the quoting they call; for a plain
  // value the quoting comes out the same.
  EXPECT_EQ(shellLine("A", "x"), "export A='x'\n");
  EXPECT_EQ(dotenvLine("A", "x"), "A='x'\n");
}

// PowerShell reads ' and the quotation marks U+2018 to U+201B alike as single quotes: each is
// doubled, as itself, so the value reads back character for character.
TEST(QuotePowerShell, Forms) {
  // The rows cover each of the four quote kinds, and lookalikes on both sides of the U+2018 to
  // U+201B range that must not be doubled.
  const struct {
    std::string_view value, quoted;
  } cases[] = {
      {"abc", "'abc'"},
      {"", "''"},
      {"it's", "'it''s'"},
      {"\u2018a\u2019 \u201Ab\u201B", "'\u2018\u2018a\u2019\u2019 \u201A\u201Ab\u201B\u201B'"},
      {"\u201C\u201D \u2017 \u201Cx", "'\u201C\u201D \u2017 \u201Cx'"},  // double quotes and neighbours stay
      {"a\r\nb $env:X `n \" \\", "'a\r\nb $env:X `n \" \\'"},
      {"\xE2\x80", "'\xE2\x80'"},  // a cut-short character is not a quote
  };
  for (const auto& c : cases) EXPECT_EQ(quotePowerShell(c.value), c.quoted) << c.value;
  EXPECT_EQ(powerShellLine("A", "x"), "$env:A = 'x'\n");
}

TEST(JsonDocument, Layout) {
  // With no members the braces stay on one line, with no indented line between them.
  EXPECT_EQ(jsonDocument({}), "{}\n");
  EXPECT_EQ(jsonDocument({{"A", "1"}, {"b", "x\"y"}}), "{\n  \"A\": \"1\",\n  \"b\": \"x\\\"y\"\n}\n");
  EXPECT_EQ(jsonDocument({{"K", "a<b&c>\n\t\x01\x7f\xe2\x80\xa8\xe2\x80\xa9\xc3\xa9"}}),
            "{\n  \"K\": \"a\\u003cb\\u0026c\\u003e\\n\\t\\u0001\x7f\\u2028\\u2029\xc3\xa9\"\n}\n");
}

TEST(WriteExport, LineFormsSkipWithReasons) {
  // The list is in byte order, capitals before small letters, because the line formats write
  // secrets in the order given. The NUL value is built with an explicit length, since a plain
  // literal would end at the NUL.
  const std::vector<session::Secret> list = secrets({{"API_KEY", "abc"},
                                                     {"EMPTY", ""},
                                                     {"LD_PRELOAD", "x.so"},
                                                     {"MY-VAR", "v"},
                                                     {"NODE_ENV", "production"},
                                                     {"NUL", std::string("a\0b", 3)},
                                                     {"PATH", "/bin"},
                                                     {"QUOTE", "it's"},
                                                     {"api_key", "lower"},
                                                     {"bad\tname", "v"}});
  // Messages follow the list order too. The tab in "bad\tname" appears as a space because names
  // that fail the check are sanitized before printing.
  const std::string skipped =
      "brindlekeep: skipped LD_PRELOAD: it changes how programs start, pass --allow-dangerous to include it\n"
      "brindlekeep: skipped MY-VAR: it is not a valid variable name\n"
      "brindlekeep: skipped NUL: its value contains a NUL byte\n"
      "brindlekeep: skipped PATH: it changes how programs start, pass --allow-dangerous to include it\n"
      "brindlekeep: skipped bad name: it is not a valid variable name\n";

  for (std::string_view format : {"", "dotenv"}) {
    const Written w = writeExported(format, list, false);
    ASSERT_TRUE(w.written.ok());
    // Ten secrets less the five named in `skipped`.
    EXPECT_EQ(*w.written, 5u);
    EXPECT_EQ(w.out, "API_KEY='abc'\nEMPTY=''\nNODE_ENV='production'\nQUOTE=\"it's\"\napi_key='lower'\n");
    EXPECT_EQ(w.err, skipped);
  }
  const Written shell = writeExported("shell", list, false);
  EXPECT_EQ(shell.out,
            "export API_KEY='abc'\nexport EMPTY=''\nexport NODE_ENV='production'\nexport QUOTE='it'\\''s'\n"
            "export api_key='lower'\n");
  EXPECT_EQ(shell.err, skipped);
  EXPECT_EQ(*shell.written, 5u);

  const Written powerShell = writeExported("powershell", list, false);
  EXPECT_EQ(powerShell.out,
            "$env:API_KEY = 'abc'\n$env:EMPTY = ''\n$env:NODE_ENV = 'production'\n$env:QUOTE = 'it''s'\n"
            "$env:api_key = 'lower'\n");
  EXPECT_EQ(powerShell.err, skipped);
  EXPECT_EQ(*powerShell.written, 5u);

  // Allowing dangerous names brings back LD_PRELOAD and PATH, so the count goes from 5 to 7; the
  // invalid names and the NUL value are still left out.
  const Written allowed = writeExported("dotenv", list, true);
  EXPECT_EQ(allowed.out,
            "API_KEY='abc'\nEMPTY=''\nLD_PRELOAD='x.so'\nNODE_ENV='production'\nPATH='/bin'\nQUOTE=\"it's\"\n"
            "api_key='lower'\n");
  EXPECT_EQ(allowed.err,
            "brindlekeep: skipped MY-VAR: it is not a valid variable name\n"
            "brindlekeep: skipped NUL: its value contains a NUL byte\n"
            "brindlekeep: skipped bad name: it is not a valid variable name\n");
  EXPECT_EQ(*allowed.written, 7u);
}

TEST(WriteExport, JsonKeepsEverythingAndWarns) {
  // NUL stands after PATH here but before it in the document, and the second A has to win over the
  // first.
  const std::vector<session::Secret> list = secrets({{"A", "first"},
                                                     {"A", "second"},
                                                     {"MY-VAR", "v"},
                                                     {"PATH", "/bin"},
                                                     {"NUL", std::string("a\0b", 3)},
                                                     {"path", "/x"}});
  // The flag must make no difference to JSON: dangerous names are written and warned about either
  // way.
  for (bool allow : {false, true}) {
    const Written w = writeExported("json", list, allow);
    ASSERT_TRUE(w.written.ok());
    EXPECT_EQ(*w.written, 5u);  // the two A collapse into one member
    EXPECT_EQ(
        w.out,
        "{\n  \"A\": \"second\",\n  \"MY-VAR\": \"v\",\n  \"NUL\": \"a\\u0000b\",\n  \"PATH\": \"/bin\",\n"
        "  \"path\": \"/x\"\n}\n");
    EXPECT_EQ(
        w.err,
        "brindlekeep: PATH changes how programs start: don't load this output into a process environment "
        "without checking it\n"
        "brindlekeep: path changes how programs start: don't load this output into a process environment "
        "without checking it\n");
  }
  // An empty list still gives a complete JSON document, while the line formats give no output at
  // all.
  EXPECT_EQ(writeExported("json", {}, false).out, "{}\n");
  EXPECT_EQ(writeExported("dotenv", {}, false).out, "");
  EXPECT_EQ(writeExported("shell", {}, false).out, "");
}

TEST(WriteExport, JsonWriteFailureIsReported) {
  std::ostringstream out, err;
  // The stream is bad before the first write, so nothing can reach it.
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(writeExport(out, err, "json", secrets({{"A", "1"}}), DangerousNames::skip).ok());
  // The same failed stream counts as success for dotenv, because the line formats never test the
  // stream state.
  EXPECT_TRUE(writeExport(out, err, "dotenv", secrets({{"A", "1"}}), DangerousNames::skip).ok());
}

}  // namespace
}  // namespace bk::commands
