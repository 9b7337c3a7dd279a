/*
 * Checks the base64 code against fixed spellings in all four variants, by round trips over longer
 * input, and with texts that must be refused. The refusals matter as much as the successes,
 * because each byte string may have only one accepted text per variant.
 */
#include "encoding/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace bk::encoding {
namespace {

// Goes through the iterators, so bytes above 0x7f such as "\xfb" arrive as the same unsigned value
// whether char is signed or not.
std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

struct EncodeCase {
  std::string input;
  std::string standard, standard_unpadded, url, url_unpadded;
};

// The inputs from "" to "foobar" pass through each length of the last group twice or more. The
// bytes fb ff bf split into the values 62, 63, 62, 63, so they use nothing but the two characters
// that differ between the alphabets.
TEST(Base64, EncodesAndDecodesEveryVariant) {
  const EncodeCase cases[] = {
      {"", "", "", "", ""},
      {"f", "Zg==", "Zg", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy"},
      // The two alphabets differ only in the last two characters.
      {"\xfb\xff\xbf", "+/+/", "+/+/", "-_-_", "-_-_"},
      {"\xfb\xff", "+/8=", "+/8", "-_8=", "-_8"},
  };
  for (const auto& c : cases) {
    const auto in = bytesOf(c.input);
    const std::pair<Base64, const std::string*> variants[] = {
        {Base64::kStandard, &c.standard},
        {Base64::kStandardUnpadded, &c.standard_unpadded},
        {Base64::kUrlSafe, &c.url},
        {Base64::kUrlSafeUnpadded, &c.url_unpadded},
    };
    for (const auto& [variant, text] : variants) {
      EXPECT_EQ(encodeBase64(in, variant), *text) << c.input;
      const auto decoded = decodeBase64(*text, variant);
      ASSERT_TRUE(decoded.has_value()) << *text;
      EXPECT_EQ(*decoded, in) << *text;
    }
  }
}

TEST(Base64, DecodesAllByteValues) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  for (auto variant :
       {Base64::kStandard, Base64::kStandardUnpadded, Base64::kUrlSafe, Base64::kUrlSafeUnpadded}) {
    // The lengths run 0, 37, 74 and on to 222, which leave 0, 1 and 2 bytes over after the groups
    // of three in turn.
    for (size_t len = 0; len <= all.size(); len += 37) {
      std::span<const uint8_t> part(all.data(), len);
      const auto decoded = decodeBase64(encodeBase64(part, variant), variant);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), part.begin(), part.end()));
    }
  }
}

struct RejectCase {
  const char* why;
  std::string text;
  Base64 variant;
};

// Three different checks are at work: the length test stops "Zg=" and the stray line breaks, the
// table look-up stops wrong alphabets and misplaced "=", and the tail test stops "Zh==" and
// "Zm9=". The NUL case passes its length explicitly, since a plain literal would end at the NUL.
TEST(Base64, RejectsEverythingButTheOneSpelling) {
  const RejectCase cases[] = {
      {"missing padding", "Zg", Base64::kStandard},
      {"half padding", "Zg=", Base64::kStandard},
      {"padding in unpadded variant", "Zg==", Base64::kStandardUnpadded},
      {"padding in unpadded url variant", "Zm8=", Base64::kUrlSafeUnpadded},
      {"too much padding", "Zg===", Base64::kStandard},
      {"padding only", "====", Base64::kStandard},
      {"padding in the middle", "Zg==Zg==", Base64::kStandard},
      {"padding inside a group", "Z=g=", Base64::kStandard},
      {"url alphabet in standard", "-_-_", Base64::kStandard},
      {"standard alphabet in url", "+/+/", Base64::kUrlSafe},
      {"standard alphabet in unpadded url", "+/8", Base64::kUrlSafeUnpadded},
      {"trailing line feed", "Zm9v\n", Base64::kStandard},
      {"trailing line feed unpadded", "Zm9v\n", Base64::kUrlSafeUnpadded},
      {"leading space", " Zm9v", Base64::kStandard},
      {"inner line break", "Zm9v\nZm9v", Base64::kStandard},
      {"carriage return", "Zm9v\r", Base64::kStandardUnpadded},
      {"one dangling character", "Zm9vY", Base64::kStandardUnpadded},
      {"non-zero tail bits, one byte", "Zh==", Base64::kStandard},
      {"non-zero tail bits, two bytes", "Zm9=", Base64::kStandard},
      {"non-zero tail bits unpadded", "Zh", Base64::kUrlSafeUnpadded},
      {"nul byte", std::string("Zm\0v", 4), Base64::kStandard},
      {"high byte", "Zm9\xc3", Base64::kStandard},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decodeBase64(c.text, c.variant).has_value()) << c.why;
  }
}

// "Zm8=" holds two bytes, so a buffer of three is refused although the text is valid.
TEST(Base64, DecodeIntoNeedsTheExactSize) {
  std::vector<uint8_t> out(2);
  EXPECT_TRUE(decodeBase64Into("Zm8=", Base64::kStandard, out));
  EXPECT_EQ(out, bytesOf("fo"));
  std::vector<uint8_t> wrong(3);
  EXPECT_FALSE(decodeBase64Into("Zm8=", Base64::kStandard, wrong));
  EXPECT_EQ(base64DecodedSize("Zm9vYmE=", Base64::kStandard), 5u);
  // Seven characters are no multiple of four, so the padded variant has no size for them.
  EXPECT_EQ(base64DecodedSize("Zm9vYmE", Base64::kStandard), std::nullopt);
}

}  // namespace
}  // namespace bk::encoding
