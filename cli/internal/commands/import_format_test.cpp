/*
 * Checks the import parser from four sides: its round trip with the exporter, hand-written files,
 * refusals, and the choice of format. The first two run through read, which wants success and
 * compares names and values in file order. Refusals run through failure, which turns a result into
 * one string, so the whole message is compared, line number included. Both pass the label "f",
 * which is why every parse error expected here starts with "f:". No state is shared between the
 * tests.
 */
#include "commands/import_format.h"

#include <gtest/gtest.h>

#include "commands/export_format.h"

namespace bk::commands {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Drops the line numbers, so an expected list holds names and values alone. Order and duplicates
// are kept, so comparing the result also checks that secrets come back in file order.
Pairs pairsOf(const std::vector<ImportedSecret>& secrets) {
  Pairs out;
  for (const ImportedSecret& s : secrets) out.emplace_back(s.name, s.value);
  return out;
}

// A refusal is recorded here with its message and the text, then returned as an empty list so that
// the rest of the test still runs. Where the expected list is itself empty, only this check tells
// a refused file from one without secrets.
Pairs read(std::string_view text, ImportFormat format) {
  Result<std::vector<ImportedSecret>> r = parseImport(text, format, "f");
  EXPECT_TRUE(r.ok()) << (r ? "" : r.error().message()) << "\n" << text;
  return r ? pairsOf(*r) : Pairs{};
}

// The word "read" stands for success. It can't be mistaken for a parse error, since those start
// with the label, as in "f:1: ".
std::string failure(std::string_view text, ImportFormat format) {
  Result<std::vector<ImportedSecret>> r = parseImport(text, format, "f");
  return r ? "read" : r.error().message();
}

// Every value each export form can hold reads back exactly from what the export writes.
TEST(ParseImport, ReadsBackWhatExportWrites) {
  // Each value is hard for at least one form: quotes that must be escaped or doubled, a backslash
  // before n that must not turn into a line break, CR and LF, blanks at either end, and # with and
  // without a blank before it. The last one holds all four single quotes that PowerShell accepts,
  // so each must be doubled on export and read back as one.
  const std::string values[] = {
      "",
      "plain",
      "it's",
      "''",
      "\"double\" and 'single'",
      "$HOME ${X} $(id) `id`",
      "back\\slash \\n \\' \\\"",
      "line\nbreak\n",
      "crlf\r\nend\r",
      "\ttabs\t and trailing blanks  ",
      " leading blank",
      "# not a comment",
      "a #b",
      "control \x01\x07\x1b[31m\x7f bytes",
      "astral \xf0\x9f\x94\x91 and caf\xc3\xa9 \xe2\x80\xa8",
      "=equals=",
      "\\",
      "'\\''",
      "\u2018curly\u2019 \u201Alow\u201B \u2018\u2018 '\u2019",
  };
  // Two secrets are written in a row so that a wrong end of the first value shows up: reading too
  // far or stopping short would spoil SECOND as well. For "line\nbreak\n" the second value is
  // "line\nbreak\n2", which also puts text after the final line break.
  for (const std::string& v : values) {
    const Pairs want = {{"FIRST", v}, {"SECOND", v + "2"}};
    EXPECT_EQ(read(dotenvLine("FIRST", v) + dotenvLine("SECOND", v + "2"), ImportFormat::dotenv), want) << v;
    EXPECT_EQ(read(shellLine("FIRST", v) + shellLine("SECOND", v + "2"), ImportFormat::shell), want) << v;
    EXPECT_EQ(read(jsonDocument({{"FIRST", v}, {"SECOND", v + "2"}}), ImportFormat::json), want) << v;
    EXPECT_EQ(read(powerShellLine("FIRST", v) + powerShellLine("SECOND", v + "2"), ImportFormat::powershell),
              want)
        << v;
  }
  // JSON carries what the line forms cannot: a NUL byte.
  const std::string nul("a\0b", 3);
  // The string is built with its length, 3, because a bare literal would end at the NUL and leave
  // just "a".
  EXPECT_EQ(read(jsonDocument({{"N", nul}}), ImportFormat::json), (Pairs{{"N", nul}}));
  // A file without secrets is a success with an empty list. For JSON that takes at least "{}"; an
  // empty text is refused, as the last refusal case shows.
  EXPECT_EQ(read("{}\n", ImportFormat::json), Pairs{});
  EXPECT_EQ(read("", ImportFormat::dotenv), Pairs{});
  EXPECT_EQ(read("", ImportFormat::shell), Pairs{});
}

TEST(ParseImport, HandWrittenFiles) {
  // The # rules differ by place: "PORT=8080 # the port" gives 8080 because a blank comes before
  // the #, "HASH=#1" keeps "#1" because none does, and after a closing quote, as in S='x'#c, no
  // blank is needed. The word export is a prefix only when a name follows it, so "export=value"
  // sets a secret called export.
  EXPECT_EQ(read("\xef\xbb\xbf# settings\r\n"
                 "\r\n"
                 "  export HOST = example.com   \r\n"
                 "PORT=8080 # the port\n"
                 "EMPTY=\n"
                 "BLANK=   # nothing\n"
                 "HASH=#1\n"
                 "SPACED=two words\t\n"
                 "Q=\"tab\\there\"  # comment\n"
                 "S='x'#c\n"
                 "export=value\n"
                 "LAST=no line end",
                 ImportFormat::dotenv),
            (Pairs{{"HOST", "example.com"},
                   {"PORT", "8080"},
                   {"EMPTY", ""},
                   {"BLANK", ""},
                   {"HASH", "#1"},
                   {"SPACED", "two words"},
                   {"Q", "tab\there"},
                   {"S", "x"},
                   {"export", "value"},
                   {"LAST", "no line end"}}));
  EXPECT_EQ(read("# shell\nA=plain.text/x:y@z\nexport B=\"dq \\$ \\\\ \\q\"'sq'\\ x  # c\nC='multi\nline'\n"
                 "D=con\\\ntinued\r\nE=a#b\n",
                 ImportFormat::shell),
            (Pairs{{"A", "plain.text/x:y@z"},
                   {"B", "dq $ \\ \\qsq x"},
                   {"C", "multi\nline"},
                   {"D", "continued"},
                   {"E", "a#b"}}));
  // The quote that closes a value needn't be the kind that opened it: B opens with U+2018 and ends
  // at U+201B, and the doubled U+2019 between them gives one. The CRLF inside D belongs to the
  // value and isn't turned into LF.
  EXPECT_EQ(
      read("# PowerShell\r\n$Env:A='x' # c\r\n  $ENV:B   =   \u2018it\u2019\u2019s\u201B\r\n$env:C = ''\r\n"
           "$env:D = 'two\r\nlines'",
           ImportFormat::powershell),
      (Pairs{{"A", "x"}, {"B", "it\u2019s"}, {"C", ""}, {"D", "two\r\nlines"}}));
  EXPECT_EQ(read(" {\"A\" : \"\\u00e9\\ud83d\\udd11\\/\\b\\f\" ,\n\"B\":\"\"}\n ", ImportFormat::json),
            (Pairs{{"A", "\xc3\xa9\xf0\x9f\x94\x91/\b\f"}, {"B", ""}}));
}

TEST(ParseImport, RefusesWithFileAndLine) {
  // The shared end of every invalid-name message. Cases stop at "valid name: " and the loop below
  // adds this.
  const std::string name =
      "names can use ASCII letters, numbers and underscores, and must not start with a number";
  const struct {
    ImportFormat format;
    std::string_view text, error;
  } cases[] = {
      {ImportFormat::dotenv, "A=1\njust words\n", "f:2: expected NAME=VALUE, a # comment or a blank line"},
      {ImportFormat::dotenv, "=1\n", "f:1: expected NAME=VALUE, a # comment or a blank line"},
      {ImportFormat::dotenv, "A=1\nMY-VAR=2\n", "f:2: \"MY-VAR\" is not a valid name: "},
      {ImportFormat::dotenv, "1A=2\n", "f:1: \"1A\" is not a valid name: "},
      {ImportFormat::dotenv, "A='open\nB=1'\n",
       "f:1: the value of A has no closing single quote on its line"},
      {ImportFormat::dotenv, "A=\"open\n",
       "f:1: the value of A has no closing double quote on its line: write line breaks as \\n"},
      {ImportFormat::dotenv, "A=\"\\x\"\n",
       "f:1: the value of A holds an unknown escape (\\\\ \\\" \\$ \\` \\n \\r \\t are read): write \\\\ "
       "for a backslash"},
      {ImportFormat::dotenv, "A=\"$HOME\"\n",
       "f:1: the value of A holds a bare $ or ` in double quotes, which other programs would expand: write "
       "\\$ "
       "or \\` for the character itself, or use single quotes"},
      {ImportFormat::dotenv, "A=$HOME\n",
       "f:1: the value of A holds a quote, \\, $ or ` without quotes around it, which other programs read "
       "differently: put the value in single quotes"},
      {ImportFormat::dotenv, "A=it's\n",
       "f:1: the value of A holds a quote, \\, $ or ` without quotes around it, which other programs read "
       "differently: put the value in single quotes"},
      {ImportFormat::dotenv, "A='x' y\n", "f:1: unexpected text after the value of A"},
      {ImportFormat::dotenv, "A='\xff'\n",
       "f:1: the value of A isn't valid UTF-8 text, so it can't be stored exactly"},
      {ImportFormat::dotenv, "A=1\nB=2\nexport A='3'\n",
       "f:3: A is also set on line 1: a file may set each name once"},
      {ImportFormat::shell, "export A='x\n\nB=2\n", "f:1: the value of A has no closing quote"},
      {ImportFormat::shell, "A='a\nb'\nB=$X\n",
       "f:3: the value of B holds a $ or ` that a shell would expand: put the value in single quotes"},
      {ImportFormat::shell, "A=\"`id`\"\n",
       "f:1: the value of A holds a $ or ` that a shell would expand: put the value in single quotes"},
      {ImportFormat::shell, "A=x;y\n",
       "f:1: the value of A holds an unquoted ; & | < > ( ) or leading ~, which a shell would not assign as "
       "it is: put the value in single quotes"},
      {ImportFormat::shell, "A=~/x\n",
       "f:1: the value of A holds an unquoted ; & | < > ( ) or leading ~, which a shell would not assign as "
       "it is: put the value in single quotes"},
      {ImportFormat::shell, "A='x' y\n", "f:1: unexpected text after the value of A"},
      {ImportFormat::shell, "echo hi\n", "f:1: expected export NAME=VALUE, a # comment or a blank line"},
      {ImportFormat::shell, "A='1'\nA='2\n3'\n",
       "f:2: A is also set on line 1: a file may set each name once"},
      {ImportFormat::powershell, "$env:A = 'x'\nB = 'y'\n",
       "f:2: expected $env:NAME = 'VALUE', a # comment or a blank line"},
      {ImportFormat::powershell, "$env:A 'x'\n",
       "f:1: expected $env:NAME = 'VALUE', a # comment or a blank line"},
      {ImportFormat::powershell, "$env:A = \"$HOME\"\n",
       "f:1: the value of A is not in single quotes, and PowerShell would expand it: put it in single "
       "quotes"},
      {ImportFormat::powershell, "$env:A = 'x\n\n", "f:1: the value of A has no closing quote"},
      {ImportFormat::powershell, "$env:A = 'x'y'\n", "f:1: unexpected text after the value of A"},
      {ImportFormat::powershell, "$env:MY-VAR = 'x'\n", "f:1: \"MY-VAR\" is not a valid name: "},
      {ImportFormat::powershell, "$env:A = 'a\nb'\n$env:A = '2'\n",
       "f:3: A is also set on line 1: a file may set each name once"},
      {ImportFormat::json, "[]", "f:1: expected one JSON object whose values are strings"},
      {ImportFormat::json, "{\n\"A\": 1\n}", "f:2: the value of A must be a string"},
      {ImportFormat::json, "{\n\"A\": \"1\"\n\"B\": \"2\"}",
       "f:3: invalid JSON: Missing a comma or '}' after an object member."},
      {ImportFormat::json, "{\"A\": \"1\",}", "f:1: invalid JSON: Missing a name for object member."},
      {ImportFormat::json, "{\"A\": \"1\"} {}",
       "f:1: invalid JSON: The document root must not be followed by other values."},
      {ImportFormat::json, "{\"A\": \"\\ud83d\"}",
       "f:1: invalid JSON: The surrogate pair in string is invalid."},
      {ImportFormat::json, "{\"A\": \"\\udd11\"}",
       "f:1: invalid JSON: The surrogate pair in string is invalid."},
      {ImportFormat::json, "{\"A\": \"\\u12\"}",
       "f:1: invalid JSON: Incorrect hex digit after \\u escape in string."},
      {ImportFormat::json, "{\"A\": \"a\tb\"}", "f:1: invalid JSON: Invalid escape character in string."},
      {ImportFormat::json, "{\"A\": \"\\x\"}", "f:1: invalid JSON: Invalid escape character in string."},
      {ImportFormat::json, "{\"A\": \"open",
       "f:1: invalid JSON: Missing a closing quotation mark in string."},
      {ImportFormat::json, "{\"my-var\": \"1\"}", "f:1: \"my-var\" is not a valid name: "},
      {ImportFormat::json, "{\"\": \"1\"}", "f:1: \"\" is not a valid name: "},
      {ImportFormat::json, "{\"A\": \"\xc3\"}",
       "f:1: the value of A isn't valid UTF-8 text, so it can't be stored exactly"},
      {ImportFormat::json, "{\n\"A\": \"1\",\n\"A\": \"2\"\n}",
       "f:3: A is also set on line 2: a file may set each name once"},
      // Lines count in the file as written, whatever the escapes before them decode to.
      {ImportFormat::json, "{\"A\": \"x\\ny\\n\",\n\"B\": {\n}}", "f:2: the value of B must be a string"},
      {ImportFormat::json, "{\"A\": \"1\",\n\"\\u0041\": \"2\"}",
       "f:2: A is also set on line 1: a file may set each name once"},
      {ImportFormat::json, std::string_view("{\n\"A\": \"a\0\"}", 11),
       "f:2: invalid JSON: A NUL character outside of a \\u escape."},
      {ImportFormat::json, "", "f:1: invalid JSON: The document is empty."},
  };
  for (const auto& c : cases) {
    const std::string want =
        std::string(c.error).ends_with("valid name: ") ? std::string(c.error) + name : std::string(c.error);
    // Compares the whole message, so rewording an error in the parser means changing its case
    // here. A text that is wrongly accepted shows up as "read".
    EXPECT_EQ(failure(c.text, c.format), want) << c.text;
  }
}

TEST(ImportFormatFor, FlagThenFileName) {
  EXPECT_EQ(*importFormatFor("", "secrets.json"), ImportFormat::json);
  EXPECT_EQ(*importFormatFor("", ".env"), ImportFormat::dotenv);
  EXPECT_EQ(*importFormatFor("", ""), ImportFormat::dotenv);
  // The flag wins over the file name, even when the name ends in .json.
  EXPECT_EQ(*importFormatFor("shell", "secrets.json"), ImportFormat::shell);
  EXPECT_EQ(*importFormatFor("dotenv", "secrets.json"), ImportFormat::dotenv);
  EXPECT_EQ(*importFormatFor("", "env.ps1"), ImportFormat::powershell);
  EXPECT_EQ(*importFormatFor("powershell", ".env"), ImportFormat::powershell);
  // Flag values are matched by exact case, so "JSON" is refused rather than falling back to the
  // file name.
  EXPECT_EQ(importFormatFor("JSON", "x").error().message(),
            "--format must be dotenv, json, shell or powershell");
}

}  // namespace
}  // namespace bk::commands
