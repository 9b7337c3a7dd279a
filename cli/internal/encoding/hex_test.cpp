/*
 * Checks hex in both directions, including empty input, which is valid and gives an empty result.
 */
#include "encoding/hex.h"

#include <gtest/gtest.h>

namespace bk::encoding {
namespace {

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  const std::vector<uint8_t> bytes = {0x00, 0x01, 0xab, 0xff, 0x7f};
  EXPECT_EQ(encodeHex(bytes), "0001abff7f");
  EXPECT_EQ(decodeHex("0001abff7f"), bytes);
  EXPECT_EQ(decodeHex("0001ABFF7F"), bytes);
  EXPECT_EQ(encodeHex({}), "");
  EXPECT_EQ(decodeHex(""), std::vector<uint8_t>{});
}

TEST(Hex, RejectsMalformedText) {
  // "0x00" has an even length and fails on its "x"; prefixes, signs and spaces are not skipped.
  for (const char* text : {"0", "abc", "0g", "  ", "0x00", "-1"}) {
    EXPECT_FALSE(decodeHex(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace bk::encoding
