/*
 * Checks envelopes by round trip under one fixed 32-byte key. The free functions and a key object
 * read each other's envelopes, which shows that both use the same layout. Failures are checked in
 * two ways: decrypt with a wrong binding or key length returns an error, whereas encrypt with a
 * bad key length ends the process and so needs a death test.
 */
#include "vault/envelope.h"

#include <gtest/gtest.h>

#include "encoding/base64.h"
#include "testing/vectors.h"
#include "vault/binding.h"

namespace bk::vault {
namespace {

const std::vector<uint8_t> kKey(32, 0x42);

TEST(Envelope, FreshNonceEveryTimeAndBothOpen) {
  const std::string binding = makeBinding("item-data", {"0190a1b2-0000-7000-8000-000000000001", 1});
  const auto plaintext = testsupport::bytesOf("hello");
  const std::string a = encrypt(kKey, plaintext, binding);
  const std::string b = encrypt(kKey, plaintext, binding);
  EXPECT_NE(a, b);
  for (const std::string& envelope : {a, b}) {
    const auto raw = encoding::decodeBase64(envelope, encoding::Base64::kStandard);
    ASSERT_TRUE(raw.has_value());
    // GCM ciphertext is as long as its plaintext, so the five bytes of "hello" give 29 + 5 = 34.
    EXPECT_EQ(raw->size(), kMinEnvelopeSize + plaintext.size());
    EXPECT_EQ((*raw)[0], kEnvelopeVersion);
    const auto opened = decrypt(kKey, envelope, binding);
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(
        std::equal(opened->data(), opened->data() + opened->size(), plaintext.begin(), plaintext.end()));
  }
}

TEST(Envelope, EmptyPlaintextIsTheSmallestEnvelope) {
  const std::string envelope = encrypt(kKey, {}, "b");
  EXPECT_EQ(encoding::base64DecodedSize(envelope, encoding::Base64::kStandard), kMinEnvelopeSize);
  const auto opened = decrypt(kKey, envelope, "b");
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(opened->empty());
}

TEST(Envelope, ReusedKeyObjectMatchesOneShotFunctions) {
  EnvelopeKey key(kKey);
  const std::string envelope = key.encrypt(testsupport::bytesOf("x"), "b1");
  EXPECT_TRUE(decrypt(kKey, envelope, "b1").ok());
  EXPECT_TRUE(key.decrypt(encrypt(kKey, testsupport::bytesOf("y"), "b2"), "b2").ok());
  // A failure in between leaves the key usable.
  EXPECT_FALSE(key.decrypt(envelope, "b2").ok());
  EXPECT_TRUE(key.decrypt(envelope, "b1").ok());
}

TEST(Envelope, KeyOfAnotherLengthNeverDecrypts) {
  // The constructor accepts the 16-byte key without stopping; the bad length only shows when
  // decrypt returns its error.
  EnvelopeKey short_key(std::vector<uint8_t>(16, 1));
  const auto result = short_key.decrypt(encrypt(kKey, {}, "b"), "b");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "vault: decryption failed");
}

// 24 bytes is a valid AES key length, so this shows that exactly 32 is required.
TEST(EnvelopeDeathTest, EncryptingUnderAKeyOfAnotherLengthStops) {
  EXPECT_DEATH(encrypt(std::vector<uint8_t>(24, 1), {}, "b"), "vault: envelope key is not 32 bytes");
}

}  // namespace
}  // namespace bk::vault
