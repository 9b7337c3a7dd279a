/*
 * Runs templates through parsing and filling in one go and compares either the filled text and
 * placeholder count or the exact error message. Both tests are tables of named cases that go
 * through fill with one shared list of secrets. The case name is attached to each check, so a
 * failure tells which row broke.
 */
#include "commands/template.h"

#include <gtest/gtest.h>

#include "testing/secrets.h"

namespace bk::commands {
namespace {

using namespace std::string_literals;

// DUP appears twice to show that the later value wins. The s suffix on the NUL value keeps its
// length at three bytes; a plain literal would end at the zero byte.
const std::vector<session::Secret> kSecrets = testsupport::secrets({
    {"API_KEY", "k3y"},
    {"DUP", "first"},
    {"DUP", "last"},
    {"EMPTY", ""},
    {"MULTI", "line one\nline two\r\n"},
    {"NUL", "a\0b"s},
    {"PATH", "/evil"},
    {"my-var", "dash"},
});

// The parts are views into source, which the caller keeps alive for the whole call. Errors of
// either stage come back the same way, so one table can cover both.
Result<FilledTemplate> fill(std::string_view source) {
  Result<std::vector<TemplatePart>> parts = parseTemplate(source);
  if (!parts) return std::move(parts).error();
  return fillTemplate(*parts, kSecrets);
}

TEST(Template, FillsEveryPlaceholderByteForByte) {
  const struct {
    const char* name;
    std::string source, filled;
    // Counts placeholders filled, not distinct names: the row with API_KEY twice, EMPTY and PATH
    // expects 4, while quoted literals such as {{ "{{" }} add nothing.
    size_t secrets;
  } cases[] = {
      {"no placeholders", "plain text } }} {\n", "plain text } }} {\n", 0},
      {"empty template", "", "", 0},
      {"several on one line, blanks optional", "{{API_KEY}}:{{ API_KEY }}:{{\tEMPTY \t}}:{{   PATH}}\n",
       "k3y:k3y::/evil\n", 4},
      {"empty value", "key=\"{{ EMPTY }}\"", "key=\"\"", 1},
      {"value with line breaks", "a: |\n  {{ MULTI }}end\n", "a: |\n  line one\nline two\r\nend\n", 1},
      {"CRLF template", "A={{ API_KEY }}\r\nB={{ EMPTY }}\r\n", "A=k3y\r\nB=\r\n", 2},
      {"literal braces", "{{ \"{{\" }} API_KEY }} and }}", "{{ API_KEY }} and }}", 0},
      {"literal brace before a value", "{{ \"{\" }}{{ API_KEY }}}", "{k3y}", 1},
      {"closing braces after a value", "{{API_KEY}}}}}", "k3y}}}", 1},
      {"any name the environment holds", "{{ my-var }} {{ PATH }}", "dash /evil", 2},
      {"last of equal names", "{{ DUP }}", "last", 1},
      {"binary template and value", "\xff\0{{ NUL }}\0\xfe"s, "\xff\0a\0b\0\xfe"s, 1},
  };
  for (const auto& c : cases) {
    // The source goes in as a std::string, so the binary row reaches the parser with its zero
    // bytes intact.
    Result<FilledTemplate> r = fill(c.source);
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->text, c.filled) << c.name;
    EXPECT_EQ(r->secrets, c.secrets) << c.name;
  }
}

TEST(Template, RefusesWithTheLineOfTheFault) {
  // Follows the quoted placeholder in the message. The quoted part runs from "{{" to the first
  // "}}", so {{ "}}" }} is reported as {{ "}} with its quote escaped.
  const std::string notPlaceholder =
      " is not a placeholder: write {{ NAME }} for a secret or {{ \"TEXT\" }} for literal text";
  const std::string unclosed = ": {{ is not closed on its line: write {{ \"{{\" }} for a literal {{";
  const struct {
    const char* name;
    std::string source, message;
  } cases[] = {
      {"missing name", "a\nb\n{{ API_KEY }} {{ MISSING }}\n",
       "line 3: no secret named \"MISSING\" in this environment"},
      {"names match case exactly", "{{ api_key }}",
       "line 1: no secret named \"api_key\" in this environment"},
      {"lines counted in a CRLF template", "A={{ API_KEY }}\r\nB={{ NOPE }}\r\n",
       "line 2: no secret named \"NOPE\" in this environment"},
      {"the first missing name", "{{ X }}\n{{ Y }}", "line 1: no secret named \"X\" in this environment"},
      {"never closed", "x\n{{ API_KEY", "line 2" + unclosed},
      {"closed on a later line", "{{ API_KEY\n}}", "line 1" + unclosed},
      {"a lone opening", "{{ \"{{\" }}\n\n{{", "line 3" + unclosed},
      {"empty", "{{}}", "line 1: \"{{}}\"" + notPlaceholder},
      {"blanks only", "ok\n{{  }}", "line 2: \"{{  }}\"" + notPlaceholder},
      {"two words", "{{ A B }}", "line 1: \"{{ A B }}\"" + notPlaceholder},
      {"a third brace", "{{{ API_KEY }}", "line 1: \"{{{ API_KEY }}\"" + notPlaceholder},
      {"quote inside quotes", "{{ \"a\"b\" }}", "line 1: \"{{ \\\"a\\\"b\\\" }}\"" + notPlaceholder},
      {"the first }} closes", "{{ \"}}\" }}", "line 1: \"{{ \\\"}}\"" + notPlaceholder},
      {"unfinished quote", "{{ \"x }}", "line 1: \"{{ \\\"x }}\"" + notPlaceholder},
      {"control character in a name", "{{ A\r}}", "line 1: \"{{ A\\r}}\"" + notPlaceholder},
  };
  // Rows with a missing name pass parsing and fail in fillTemplate; the others fail in
  // parseTemplate, before any secret is looked up.
  for (const auto& c : cases) {
    Result<FilledTemplate> r = fill(c.source);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace bk::commands
