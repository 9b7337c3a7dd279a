#include "encoding/hex.h"

#include <gtest/gtest.h>

namespace bk::encoding {
namespace {

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  const std::vector<uint8_t> bytes = {0x00, 0x01, 0xab, 0xff, 0x7f};
  EXPECT_EQ(EncodeHex(bytes), "0001abff7f");
  EXPECT_EQ(DecodeHex("0001abff7f"), bytes);
  EXPECT_EQ(DecodeHex("0001ABFF7F"), bytes);
  EXPECT_EQ(EncodeHex({}), "");
  EXPECT_EQ(DecodeHex(""), std::vector<uint8_t>{});
}

TEST(Hex, RejectsMalformedText) {
  for (const char* text : {"0", "abc", "0g", "  ", "0x00", "-1"}) {
    EXPECT_FALSE(DecodeHex(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace bk::encoding
