#include "text/quote.h"

#include <gtest/gtest.h>

namespace bk::text {
namespace {

TEST(Quote, EscapesWhatIsNotPrintable) {
  const struct {
    std::string_view input;
    std::string_view want;
  } cases[] = {
      {"", R"("")"},
      {"plain words", R"("plain words")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x1b[31mred", R"("\x1b[31mred")"},
      {std::string_view("\0", 1), R"("\x00")"},
      {"\x7f", R"("\x7f")"},
      {"\xFF", R"("\xff")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
      {"\xE2\x82"
       "A",
       R"("\xe2\x82A")"},
      {"\xC2\x85", R"("\u0085")"},              // C1 control
      {"\xC2\xA0", R"("\u00a0")"},              // no-break space
      {"\xE3\x80\x80", R"("\u3000")"},          // ideographic space
      {"\xE2\x80\xAE", R"("\u202e")"},          // right-to-left override
      {"\xEE\x80\x80", R"("\ue000")"},          // private use
      {"\xF3\xB0\x80\x80", R"("\U000f0000")"},  // private use, plane 15
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},  // language tag
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x99\x82", "\"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x99\x82\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real U+FFFD is a symbol
      {"a\xCC\x81", "\"a\xCC\x81\""},        // combining mark
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote(c.input), c.want) << "input bytes: " << quote(c.input);
  }
}

TEST(IsPrint, FollowsGeneralCategories) {
  EXPECT_TRUE(isPrint(U' '));
  EXPECT_TRUE(isPrint(U'~'));
  EXPECT_TRUE(isPrint(U'\u00E9'));
  EXPECT_TRUE(isPrint(U'\u20AC'));      // currency symbol
  EXPECT_TRUE(isPrint(U'\U0001F642'));  // emoji
  EXPECT_FALSE(isPrint(U'\t'));
  EXPECT_FALSE(isPrint(U'\u2028'));  // line separator
  EXPECT_FALSE(isPrint(U'\u200B'));  // zero width space (format)
  EXPECT_FALSE(isPrint(0x0378));     // unassigned
}

}  // namespace
}  // namespace bk::text
