// Known-answer tests of Ed25519 verification from the published vector files (Wycheproof,
// RFC 8032), valid and invalid cases alike.
#include "crypto/ed25519.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "encoding/hex.h"
#include "json/json.h"
#include "testing/vectors.h"

namespace bk::crypto {
namespace {

using testsupport::hex;
using testsupport::loadVectors;
using testsupport::textOf;
using testsupport::wycheproofCaseName;

TEST(StandardVectors, WycheproofEd25519Verify) {
  const auto& file = loadVectors("vectors/standard/ed25519_test.json");
  size_t ran = 0;
  for (auto group : file.root["testGroups"].array()) {
    const auto public_key = hex(group["publicKey"]["pk"]);
    for (auto test : group["tests"].array()) {
      SCOPED_TRACE(wycheproofCaseName(test));
      const bool valid = std::string_view(test["result"]) == "valid";
      EXPECT_EQ(ed25519Verify(public_key, hex(test["msg"]), hex(test["sig"])), valid);
      ++ran;
    }
  }
  EXPECT_EQ(ran, size_t(int64_t(file.root["numberOfTests"])));
}

TEST(StandardVectors, Rfc8032Ed25519Verify) {
  const auto& file = loadVectors("vectors/standard/rfc8032_ed25519.json");
  for (auto test : file.root["tests"].array()) {
    SCOPED_TRACE(textOf(test["name"]));
    const auto message = hex(test["message"]);
    const auto signature = hex(test["signature"]);
    EXPECT_TRUE(ed25519Verify(hex(test["public_key"]), message, signature));
    auto flipped = signature;
    flipped[63] ^= 0x01;
    EXPECT_FALSE(ed25519Verify(hex(test["public_key"]), message, flipped));
  }
}

// The bytes of a message held as text.
std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(VerifyEd25519, AgreesWithTheRfcVectors) {
  std::ifstream in(std::string(BK_TESTDATA_DIR) + "/vectors/standard/rfc8032_ed25519.json");
  ASSERT_TRUE(in) << "vectors missing";
  std::stringstream text;
  text << in.rdbuf();
  struct Vector {
    std::string public_key, message, signature;
    static constexpr auto json_fields() {
      return std::tuple{json::Field{"public_key", &Vector::public_key},
                        json::Field{"message", &Vector::message},
                        json::Field{"signature", &Vector::signature}};
    }
  };
  struct File {
    std::vector<Vector> tests;
    static constexpr auto json_fields() { return std::tuple{json::Field{"tests", &File::tests}}; }
  } file;
  ASSERT_TRUE(json::decode(text.str(), file));
  ASSERT_FALSE(file.tests.empty());
  for (const Vector& v : file.tests) {
    const auto pub = *encoding::decodeHex(v.public_key);
    const auto msg = *encoding::decodeHex(v.message);
    auto sig = *encoding::decodeHex(v.signature);
    ASSERT_EQ(pub.size(), 32u);
    ASSERT_EQ(sig.size(), 64u);
    std::array<uint8_t, 32> key;
    std::copy(pub.begin(), pub.end(), key.begin());
    const std::string_view m(reinterpret_cast<const char*>(msg.data()), msg.size());
    EXPECT_TRUE(ed25519Verify(key, bytes(m), std::span<const uint8_t, 64>(sig.data(), 64))) << v.signature;
    sig[63] ^= 0x40;
    EXPECT_FALSE(ed25519Verify(key, bytes(m), std::span<const uint8_t, 64>(sig.data(), 64))) << v.signature;
  }
}

}  // namespace
}  // namespace bk::crypto
