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

std::vector<uint8_t> fromHex(std::string_view text) { return *encoding::decodeHex(text); }

// Public keys a hostile server may offer. libgcrypt's own verification aborted the program on the
// first four ("mulm_25519: different sizes"); each must be refused, never a crash. The signature is
// the forgery every small-order key accepts when it is not refused: R = B, S = 1, so that
// [S]B - [k]A = B for any message.
TEST(VerifyEd25519, RefusesCraftedKeys) {
  const auto forgery = fromHex(
      "5866666666666666666666666666666666666666666666666666666666666666"
      "0100000000000000000000000000000000000000000000000000000000000000");
  const struct {
    const char* name;
    const char* key;
  } cases[] = {
      {"identity", "0100000000000000000000000000000000000000000000000000000000000000"},
      {"order 2 (y = p - 1)", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"order 4 (y = 0)", "0000000000000000000000000000000000000000000000000000000000000000"},
      {"order 4, other sign", "0000000000000000000000000000000000000000000000000000000000000080"},
      {"order 8", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"},
      {"order 8, other root", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"},
      {"off the curve (y = 2)", "0200000000000000000000000000000000000000000000000000000000000000"},
      {"x = 0 with its sign bit", "0100000000000000000000000000000000000000000000000000000000000080"},
      {"y = p, not canonical", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"y = p + 1, the identity not canonical",
       "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"all ones", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
      // On the curve, of full order, with a short y: a key, not refused, under which this
      // signature simply does not verify.
      {"y = 3", "0300000000000000000000000000000000000000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto key = fromHex(c.key);
    EXPECT_FALSE(ed25519Verify(key, bytes("any message"), forgery));
    EXPECT_FALSE(ed25519Verify(key, {}, forgery));
  }
}

}  // namespace
}  // namespace bk::crypto
