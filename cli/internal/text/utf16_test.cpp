/*
 * Checks decodeFile and encodeFile on bytes written out by hand. kText, kLe and kBe hold one text
 * in three encodings, and both UTF-16 forms must decode to the first and encode back byte for
 * byte. The other tests cover bytes that must come back untouched and input that must be refused
 * with an exact message.
 */
#include "text/utf16.h"

#include <gtest/gtest.h>

namespace bk::text {
namespace {

// "é=😀\n": a two-byte character, '=', a surrogate pair and a line end.
const std::string kText = "\xC3\xA9=\xF0\x9F\x98\x80\n";
// The length is given because the literal holds NUL bytes: 2 for the mark, 2 each for é, '=' and
// the line end, 4 for the emoji. U+1F600 less 0x10000 is 0xF600, so its halves are D800 + 3D and
// DC00 + 200.
const std::string kLe = std::string("\xFF\xFE\xE9\x00=\x00\x3D\xD8\x00\xDE\n\x00", 12);
const std::string kBe = std::string("\xFE\xFF\x00\xE9\x00=\xD8\x3D\xDE\x00\x00\n", 12);

TEST(Utf16File, DecodesEitherByteOrderAndWritesItBack) {
  for (const auto& [bytes, encoding] :
       {std::pair{kLe, FileEncoding::kUtf16Le}, {kBe, FileEncoding::kUtf16Be}}) {
    Result<DecodedFile> decoded = decodeFile(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->text, kText);
    EXPECT_EQ(decoded->encoding, encoding);
    EXPECT_EQ(encodeFile(decoded->text, encoding).value(), bytes);
  }
}

TEST(Utf16File, LeavesOtherBytesAlone) {
  for (const std::string& bytes : {std::string(""),
                                   std::string("\xEF\xBB\xBF"
                                               "A=1\n"),
                                   std::string("\xFF"), std::string("A=\xFF\xFE\n")}) {
    Result<DecodedFile> decoded = decodeFile(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->text, bytes);
    EXPECT_EQ(decoded->encoding, FileEncoding::kUtf8);
    EXPECT_EQ(encodeFile(bytes, FileEncoding::kUtf8).value(), bytes);
  }
  // A mark with nothing after it still counts as UTF-16, with empty text.
  EXPECT_EQ(decodeFile("\xFF\xFE").value().text, "");
}

TEST(Utf16File, RefusesBrokenUtf16SayingWhere) {
  // The offsets in the messages count from the start of the file: 2 bytes of mark and 2 of 'A' put
  // the lone half at byte 4.
  const struct {
    std::string bytes;
    std::string want;
  } cases[] = {
      {std::string("\xFF\xFE"
                   "A\x00"
                   "B",
                   5),
       "it is UTF-16 but has an odd number of bytes"},
      {std::string("\xFF\xFE"
                   "A\x00\x3D\xD8"
                   "B\x00",
                   8),
       "it is UTF-16 but has half a surrogate pair at byte 4"},
      {std::string("\xFF\xFE"
                   "A\x00\x3D\xD8",
                   6),
       "it is UTF-16 but has half a surrogate pair at byte 4"},
      {std::string("\xFE\xFF\xDE\x00", 4), "it is UTF-16 but has half a surrogate pair at byte 2"},
  };
  for (const auto& c : cases) {
    Result<DecodedFile> decoded = decodeFile(c.bytes);
    ASSERT_FALSE(decoded) << c.want;
    EXPECT_EQ(decoded.error().message(), c.want);
  }
  Result<std::string> encoded = encodeFile("ok \xFF", FileEncoding::kUtf16Le);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().message(), "it is not valid UTF-8, which UTF-16 cannot hold");
}

}  // namespace
}  // namespace bk::text
