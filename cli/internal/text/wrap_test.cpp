/*
 * Compares the whole output of wrap, line feeds and indents included, for one table of lines and
 * widths.
 */
#include "text/wrap.h"

#include <gtest/gtest.h>

namespace bk::text {
namespace {

TEST(Wrap, Cases) {
  // Several rows sit on the limit: 10 + 1 + 9 characters fill a width of 20, and eleven é with ten
  // blanks make 21 characters but 32 bytes. In the brackets row the first group ends at column 44
  // of 41, as it is alone on its line and is not split; the second line is 16 + 15 + 1 + 9 = 41.
  const struct {
    const char* name;
    std::string line;
    size_t indent, width;
    std::string want;
  } cases[] = {
      {"fits", "  get NAME    Print one value", 14, 40, "  get NAME    Print one value\n"},
      {"exactly the width", "abcdefghij klmnopqrs", 0, 20, "abcdefghij klmnopqrs\n"},
      {"hanging indent under the description",
       "  --env E   the environment, by name, slug or id (default: the linked one)", 12, 40,
       "  --env E   the environment, by name,\n"
       "            slug or id (default: the\n"
       "            linked one)\n"},
      {"prose keeps its leading blanks", "  one two three four five six seven eight nine", 2, 24,
       "  one two three four\n  five six seven eight\n  nine\n"},
      {"brackets stay whole", "Usage: x export [--format dotenv|json|shell] [--output FILE] [--env E]", 16,
       41,
       "Usage: x export [--format dotenv|json|shell]\n"
       "                [--output FILE] [--env E]\n"},
      {"a word longer than a line has one of its own",
       "  a https://example.test/a/very/long/address/indeed b", 2, 24,
       "  a\n  https://example.test/a/very/long/address/indeed\n  b\n"},
      {"no narrower than twenty characters of text", "  label   one two three four five six", 10, 12,
       "  label   one two three four\n          five six\n"},
      {"characters, not bytes", "é é é é é é é é é é é", 0, 21, "é é é é é é é é é é é\n"},
      {"a line shorter than its indent", "Account:", 40, 80, "Account:\n"},
      {"blanks between words become one", "a  b", 0, 80, "a b\n"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since all rows share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wrap(c.line, c.indent, c.width), c.want);
  }
}

}  // namespace
}  // namespace bk::text
