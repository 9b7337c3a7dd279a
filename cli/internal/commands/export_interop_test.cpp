// The export formats read back by the programs that consume them: bash and Python.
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

// Values that real consumers must read back byte for byte.
const std::vector<std::pair<std::string, std::string>> kAwkward = {
    {"BACKSLASHES", "a\\b\\\\c\\"},
    {"BACKTICK", "`id` $(id)"},
    {"DOLLAR", "$HOME ${PATH} $1 $$"},
    {"DOUBLE", "say \"hi\""},
    {"EMPTY", ""},
    {"MIXED", "it's \"$x\"\n\\n `y`\r\nend"},
    {"MULTI", "line one\nline two\n\nline four\n"},
    {"NONASCII", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91 \xe2\x80\xa8"},
    {"QUOTES", "''it's''"},
    {"SPACES", "  leading and trailing  "},
    {"SPECIAL", "!#&*;|<>(){}[]~ ? \t tab"},
    {"CR", "a\rb"},
    {"CONTROL", "\x01\x1b[31m\x7f"},
};

// Runs a command through popen and returns its standard output. A nonzero exit status is appended
// to the text, so a command that fails after printing the right bytes still doesn't compare equal.
std::string runCapture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (rc != 0) out += "\n[exit " + std::to_string(rc) + "]";
  return out;
}

// Binary mode keeps \r and \n as they are on every platform, which the byte comparison depends on.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// name NUL value NUL for each expected pair, in the given order.
std::string nulPairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // The '\0' is added as a single char, so it really lands in the string and marks where each
  // field ends even when a value contains line breaks.
  std::string out;
  for (const auto& [n, v] : pairs) out += n + '\0' + v + '\0';
  return out;
}

std::string bashReadBack(const std::string& file,
                         const std::vector<std::pair<std::string, std::string>>& pairs, bool allExport) {
  // The names are put unquoted into the script's for loop, so they have to be plain variable
  // names. Their order sets the order of the output, which must match nulPairs.
  std::string names;
  for (const auto& p : pairs) names += " " + p.first;
  // ${!n} expands the variable whose name is in n. With `allExport`, set -a marks everything the
  // file assigns for export.
  const std::string script = std::string(allExport ? "set -a; " : "") + ". '" + file + "'; for n in" + names +
                             "; do printf '%s\\0%s\\0' \"$n\" \"${!n}\"; done";
  // env -i starts bash with an empty environment, so an inherited variable can't stand in for one
  // the file failed to set. The script is itself wrapped in single quotes for the shell popen
  // starts, hence the '\'' replacement.
  return runCapture("env -i bash --noprofile --norc -c '" + [&] {
    std::string s;
    for (char c : script) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s;
  }() + "'");
}

TEST(ExportInterop, ShellFormatEvaluatedByBash) {
  TempDir tmp;
  std::vector<session::Secret> list;
  for (const auto& [n, v] : kAwkward) list.push_back(secrets({{n, v}})[0]);
  const Written w = writeExported("shell", list, false);
  // No message means no secret was skipped, so all of kAwkward is in the file.
  ASSERT_EQ(w.err, "");
  writeFile(tmp / "exports.sh", w.out);
  EXPECT_TRUE(bashReadBack(tmp / "exports.sh", kAwkward, false) == nulPairs(kAwkward));
  // They are exported, not just set: a child process sees them.
  EXPECT_EQ(runCapture("env -i bash --noprofile --norc -c '. " + (tmp / "exports.sh") + "; printenv DOLLAR'"),
            "$HOME ${PATH} $1 $$\n");
}

TEST(ExportInterop, DotenvFormatSourcedByBash) {
  // bash's "set -a; . file" reads the single-quoted form and double quotes without line breaks.
  std::vector<std::pair<std::string, std::string>> oneLine;
  for (const auto& p : kAwkward) {
    // dotenv writes a line break as \n inside double quotes, which bash keeps as a backslash and
    // an n, so these values can't read back equal.
    if (p.second.find_first_of("\n\r") == std::string::npos) oneLine.push_back(p);
  }
  // Three of the thirteen values hold a line break, which leaves ten; the bound catches a filter
  // that drops too many.
  ASSERT_GE(oneLine.size(), 9u);
  TempDir tmp;
  std::vector<session::Secret> list;
  for (const auto& [n, v] : oneLine) list.push_back(secrets({{n, v}})[0]);
  const Written w = writeExported("dotenv", list, false);
  ASSERT_EQ(w.err, "");
  writeFile(tmp / ".env", w.out);
  EXPECT_TRUE(bashReadBack(tmp / ".env", oneLine, true) == nulPairs(oneLine));
}

TEST(ExportInterop, JsonParsedByPython) {
  TempDir tmp;
  std::vector<session::Secret> list;
  for (const auto& [n, v] : kAwkward) list.push_back(secrets({{n, v}})[0]);
  // The name and the value both hold characters the writer escapes. The NUL value below can be
  // tested only here, as the line formats skip it.
  list.push_back(secrets({{"a<b>&", "x\xe2\x80\xa9y\x08\x0c"}})[0]);
  list.push_back(secrets({{"NUL", std::string("a\0b", 3)}})[0]);
  const Written w = writeExported("json", list, false);
  ASSERT_TRUE(w.written.ok());
  writeFile(tmp / "doc.json", w.out);
  // json.load keeps the members in document order, so the comparison checks their order as well as
  // their content. Writing to sys.stdout.buffer sends bytes untouched by Python's text layer.
  const std::string got = runCapture(
      "python3 -c 'import json,sys\n"
      "d = json.load(open(sys.argv[1], encoding=\"utf-8\"))\n"
      "for k, v in d.items(): sys.stdout.buffer.write(k.encode() + b\"\\0\" + v.encode() + b\"\\0\")' " +
      (tmp / "doc.json"));
  std::map<std::string, std::string> expected;  // byte order, as the document is
  for (const session::Secret& s : list) expected[s.Name] = s.Value;
  EXPECT_TRUE(got == nulPairs({expected.begin(), expected.end()}));
}

}  // namespace
}  // namespace bk::commands
