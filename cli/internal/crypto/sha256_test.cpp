/*
 * Compares sha256 with known digests, from the empty message to a million bytes, and checks that
 * its text and byte overloads agree.
 */
#include "crypto/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "encoding/hex.h"

namespace bk::crypto {
namespace {

// The examples of FIPS 180-2, appendix B.
TEST(Sha256, KnownAnswers) {
  const struct {
    std::string message;
    // Lower-case hex, compared as text with the output of encodeHex.
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // Cutting the message at 60 characters keeps a failure on the million-byte case readable; the
    // other messages fit whole.
    EXPECT_EQ(encoding::encodeHex(sha256(c.message)), c.digest) << c.message.substr(0, 60);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.message.data()),
                                         c.message.size());
    EXPECT_EQ(sha256(bytes), sha256(c.message));
  }
}

}  // namespace
}  // namespace bk::crypto
