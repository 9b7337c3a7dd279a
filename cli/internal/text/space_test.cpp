#include "text/space.h"

#include <gtest/gtest.h>

namespace bk::text {
namespace {

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string_view input;
    std::string_view want;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f ", ""},
      {"  bkt_abc \n", "bkt_abc"},
      {"a b", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},  // U+00A0 and U+3000
      {"\xC2\x85y\xC2\x85", "y"},      // U+0085
      {"\xFF ", "\xFF"},               // an invalid byte is not space
      {" \xE6\x97\xA5", "\xE6\x97\xA5"},
      {"z\x80", "z\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimSpace(c.input), c.want) << c.input;
  }
}

}  // namespace
}  // namespace bk::text
