// Ed25519 verification of messages around 64 KiB, where libgcrypt's S-expressions began to fail,
// and of 1 MiB (the largest release manifest), signed by OpenSSL.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/ed25519.h"

namespace bk::crypto {
namespace {

// Frees the key on every exit, including an early return from an ASSERT. Do not copy it, or both
// copies would free the same key.
struct OpenSslKey {
  EVP_PKEY* key = nullptr;
  ~OpenSslKey() { EVP_PKEY_free(key); }
};

TEST(VerifyEd25519, LargeMessagesSignedByOpenSsl) {
  const uint8_t seed[32] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
                            0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
                            0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
  OpenSslKey key{EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed)};
  ASSERT_NE(key.key, nullptr);
  uint8_t public_key[32];
  // Holds the buffer's capacity going in and the key's length coming out.
  size_t public_size = sizeof public_key;
  ASSERT_EQ(EVP_PKEY_get_raw_public_key(key.key, public_key, &public_size), 1);

  for (size_t size : {65469u, 65470u, 65533u, 65535u, 65536u, 65537u, 65540u, 1048576u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> message(size);
    // The shift keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256 is 1.
    for (size_t i = 0; i < size; ++i) message[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    uint8_t signature[64];
    size_t signature_size = sizeof signature;
    // The digest is null because Ed25519 does its own hashing; OpenSSL signs such a message in one
    // call, not in pieces.
    ASSERT_EQ(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.key), 1);
    ASSERT_EQ(EVP_DigestSign(context.get(), signature, &signature_size, message.data(), message.size()), 1);

    EXPECT_TRUE(ed25519Verify(public_key, message, signature));
    message[size / 2] ^= 0x01;
    EXPECT_FALSE(ed25519Verify(public_key, message, signature));
    // Restores the flipped bit, so that the last check fails only because of the missing final
    // byte.
    message[size / 2] ^= 0x01;
    message.pop_back();
    EXPECT_FALSE(ed25519Verify(public_key, message, signature));
  }
}

}  // namespace
}  // namespace bk::crypto
