#include "json/json.h"

#include <gtest/gtest.h>

#include "text/quote.h"

namespace bk::json {
namespace {

TEST(FoldEqual, SimpleCaseFoldingOfWholeNames) {
  const struct {
    std::string_view a, b;
    bool want;
  } cases[] = {
      {"", "", true},
      {"nextCursor", "NEXTCURSOR", true},
      {"id", "ids", false},
      {"ids", "id", false},
      {"\xE2\x84\xAA", "k", true},                                     // KELVIN SIGN
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},                // Été, éTÉ
      {"\xCF\x83", "\xCF\x82", true},                                  // σ and final ς fold alike
      {"\xD0\x9F\xD0\xA0\xD0\x9E", "\xD0\xBF\xD1\x80\xD0\xBE", true},  // ПРО, про
      {"\xE1\xBA\x9E", "\xC3\x9F", true},                              // ẞ folds to ß
      {"\xC3\x9F", "ss", false},                                       // ß to "ss" is full folding
      {"\xC4\xB0", "i", false},                                        // İ has no simple folding
      {"\xC4\xB1", "I", false},                                        // nor has ı
      {"\xC5\xBF", "S", true},                                         // long s
  };
  for (const auto& c : cases) {
    EXPECT_EQ(foldEqual(c.a, c.b), c.want) << text::quote(c.a) << " " << text::quote(c.b);
    EXPECT_EQ(foldEqual(c.b, c.a), c.want) << text::quote(c.b) << " " << text::quote(c.a);
  }
}

// A broken sequence is one U+FFFD up to the byte that breaks it, each other bad byte one more.
TEST(FoldEqual, InvalidUtf8) {
  const struct {
    std::string_view a, b;
    bool want;
  } cases[] = {
      {"a\xFF", "A\xFE", true},
      {"\xE2\x82", "\xEF\xBF\xBD", true},      // truncated: one U+FFFD, like a real one
      {"\xF0\x9F\x99x", "\xE2\x82X", true},    // both one U+FFFD then x
      {"\xE2\x82", "\xFF\xFF", false},         // one U+FFFD against two
      {"\xED\xA0\x80", "\xFF\xFF\xFF", true},  // a surrogate's three bytes are three
      {"\xED\xA0\x80", "\xEF\xBF\xBD", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(foldEqual(c.a, c.b), c.want) << text::quote(c.a) << " " << text::quote(c.b);
  }
}

}  // namespace
}  // namespace bk::json
