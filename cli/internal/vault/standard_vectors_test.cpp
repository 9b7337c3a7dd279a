// Known-answer tests of the primitives, straight from the published vector files (Wycheproof,
// RFC 5869, RFC 9180), every group of each file, valid and invalid cases alike.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/vectors.h"
#include "vault/hpke.h"
#include "vault/primitives.h"

namespace bk::vault {
namespace {

using testsupport::hex;
using testsupport::loadVectors;
using testsupport::textOf;
using testsupport::wycheproofCaseName;

bool hasFlag(testsupport::Element test, std::string_view flag) {
  for (auto f : test["flags"].array()) {
    if (std::string_view(f) == flag) return true;
  }
  return false;
}

// Passing both end iterators makes a length difference compare unequal instead of reading past the
// shorter span.
bool same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

TEST(StandardVectors, WycheproofX25519) {
  const auto& file = loadVectors("vectors/standard/x25519_test.json");
  size_t ran = 0;
  for (auto group : file.root["testGroups"].array()) {
    for (auto test : group["tests"].array()) {
      SCOPED_TRACE(wycheproofCaseName(test));
      const PrivateKey key = x25519PrivateKey(hex(test["private"]));
      ASSERT_TRUE(key);
      // Starts zeroed for each case, so a result cannot be left over from the one before.
      std::array<uint8_t, 32> shared{};
      const bool ok = x25519(key.get(), hex(test["public"]), shared);
      const std::string_view result(test["result"]);
      if (ok) {
        EXPECT_TRUE(same(shared, hex(test["shared"])));
      } else {
        // Refusing is allowed only for an all-zero result (RFC 7748 section 6.1).
        EXPECT_EQ(result, "acceptable");
        // Together with the check above, this limits refusals to cases the file itself flags; any
        // other refusal fails the test.
        EXPECT_TRUE(hasFlag(test, "ZeroSharedSecret"));
      }
      // The converse of the branch above: a flagged case has to be refused, so returning the zero
      // secret would fail even though it matches the expected bytes.
      if (result == "acceptable" && hasFlag(test, "ZeroSharedSecret")) {
        EXPECT_FALSE(ok);
      }
      ++ran;
    }
  }
  // Compares with the file's own total, so a group or case that the loops miss is a failure and
  // not a silent gap. The other Wycheproof tests end the same way.
  EXPECT_EQ(ran, size_t(int64_t(file.root["numberOfTests"])));
}

TEST(StandardVectors, WycheproofAes256Gcm) {
  const auto& file = loadVectors("vectors/standard/aes_gcm_test.json");
  size_t ran = 0;
  for (auto group : file.root["testGroups"].array()) {
    // AesGcm takes 32-byte keys only, so a group of another size would stop the test here instead
    // of failing at setKey.
    ASSERT_EQ(int64_t(group["keySize"]), 256);
    for (auto test : group["tests"].array()) {
      SCOPED_TRACE(wycheproofCaseName(test));
      AesGcm gcm;
      ASSERT_TRUE(gcm.setKey(hex(test["key"])));
      const auto iv = hex(test["iv"]), aad = hex(test["aad"]), msg = hex(test["msg"]);
      // The file keeps ciphertext and tag apart, while open and seal treat them as one run of
      // bytes with the tag last.
      auto sealed = hex(test["ct"]);
      const auto tag = hex(test["tag"]);
      sealed.insert(sealed.end(), tag.begin(), tag.end());
      // open insists on an output of exactly the plaintext's length, so the buffer is sized from
      // the expected message.
      std::vector<uint8_t> opened(msg.size());
      const bool ok = gcm.open(iv, aad, sealed, opened);
      // Sealing is tried for valid cases only. GCM is deterministic for a given key, nonce and
      // associated data, so it must reproduce the file's bytes exactly. An invalid case may carry
      // a nonce length that seal does not return an error for but treats as misuse.
      if (std::string_view(test["result"]) == "valid") {
        EXPECT_TRUE(ok);
        EXPECT_EQ(opened, msg);
        std::vector<uint8_t> out(msg.size() + AesGcm::kTagSize);
        gcm.seal(iv, aad, msg, out);
        EXPECT_EQ(out, sealed);
      } else {
        EXPECT_FALSE(ok);
      }
      ++ran;
    }
  }
  EXPECT_EQ(ran, size_t(int64_t(file.root["numberOfTests"])));
}

TEST(StandardVectors, AesGcmRefusesOtherKeySizes) {
  AesGcm gcm;
  // 16 and 24 bytes are real AES key sizes but not AES-256 ones, and 31 and 33 sit either side of
  // the accepted 32.
  for (size_t size : {0, 16, 24, 31, 33, 64}) {
    EXPECT_FALSE(gcm.setKey(std::vector<uint8_t>(size, 7))) << size;
  }
  // A refused key leaves the object unkeyed: nothing opens.
  std::vector<uint8_t> nonce(12), sealed(16), out;
  EXPECT_FALSE(gcm.open(nonce, {}, sealed, out));
}

TEST(StandardVectors, WycheproofHkdfSha256) {
  const auto& file = loadVectors("vectors/standard/hkdf_sha256_test.json");
  size_t ran = 0;
  for (auto group : file.root["testGroups"].array()) {
    for (auto test : group["tests"].array()) {
      SCOPED_TRACE(wycheproofCaseName(test));
      const auto out =
          hkdfSha256(hex(test["ikm"]), hex(test["salt"]), hex(test["info"]), size_t(int64_t(test["size"])));
      if (std::string_view(test["result"]) == "valid") {
        // Asserted, not merely expected, because the next line dereferences the optional.
        ASSERT_TRUE(out.has_value());
        EXPECT_TRUE(same(*out, hex(test["okm"])));
      } else {
        EXPECT_FALSE(out.has_value());
      }
      ++ran;
    }
  }
  EXPECT_EQ(ran, size_t(int64_t(file.root["numberOfTests"])));
}

// Runs the two HKDF steps separately and checks the intermediate PRK, which the one-call
// hkdfSha256 never exposes. A mismatch therefore shows which step is at fault.
TEST(StandardVectors, Rfc5869ExtractThenExpand) {
  const auto& file = loadVectors("vectors/standard/rfc5869_hkdf_sha256.json");
  for (auto test : file.root["tests"].array()) {
    SCOPED_TRACE(textOf(test["name"]));
    const SecretBytes prk = hkdfExtract(hex(test["salt"]), hex(test["IKM"]));
    EXPECT_TRUE(same(prk, hex(test["PRK"])));
    const auto okm = hkdfExpand(prk, hex(test["info"]), size_t(int64_t(test["L"])));
    ASSERT_TRUE(okm.has_value());
    EXPECT_TRUE(same(*okm, hex(test["OKM"])));
  }
}

TEST(StandardVectors, WycheproofHmacSha256IncludingTruncatedTags) {
  const auto& file = loadVectors("vectors/standard/hmac_sha256_test.json");
  size_t ran = 0;
  for (auto group : file.root["testGroups"].array()) {
    // The file gives tag sizes in bits: 128 becomes 16, so only the first 16 of the 32 MAC bytes
    // are compared.
    const size_t tag_bytes = size_t(int64_t(group["tagSize"])) / 8;
    for (auto test : group["tests"].array()) {
      SCOPED_TRACE(wycheproofCaseName(test));
      const Digest mac = hmacSha256(hex(test["key"]), hex(test["msg"]));
      const bool match = constantTimeEqual(std::span(mac).first(tag_bytes), hex(test["tag"]));
      // One comparison covers both kinds of case: a valid tag has to match and an invalid one must
      // not.
      EXPECT_EQ(match, std::string_view(test["result"]) == "valid");
      ++ran;
    }
  }
  EXPECT_EQ(ran, size_t(int64_t(file.root["numberOfTests"])));
}

// AES-128-GCM straight from libgcrypt, only to finish the published HPKE vector (whose AEAD is 1).
std::optional<std::vector<uint8_t>> aes128GcmOpen(std::span<const uint8_t> key,
                                                  std::span<const uint8_t> nonce,
                                                  std::span<const uint8_t> aad,
                                                  std::span<const uint8_t> sealed) {
  gcry_cipher_hd_t h = nullptr;
  // Requires at least the 16 tag bytes in `sealed`; a shorter input would wrap this unsigned
  // subtraction.
  const size_t n = sealed.size() - 16;
  std::vector<uint8_t> out(n);
  // The order matters: key, nonce, associated data, ciphertext, and the tag check last. The chain
  // stops at the first failure, and the decrypted bytes are returned only if the tag matched.
  const bool ok = gcry_cipher_open(&h, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_GCM, 0) == 0 &&
                  gcry_cipher_setkey(h, key.data(), key.size()) == 0 &&
                  gcry_cipher_setiv(h, nonce.data(), nonce.size()) == 0 &&
                  gcry_cipher_authenticate(h, aad.data(), aad.size()) == 0 &&
                  gcry_cipher_decrypt(h, out.data(), n, sealed.data(), n) == 0 &&
                  gcry_cipher_checktag(h, sealed.data() + n, 16) == 0;
  // Reached on failure as well, so the handle is always released; closing a null handle does
  // nothing.
  gcry_cipher_close(h);
  if (!ok) return std::nullopt;
  return out;
}

TEST(StandardVectors, Rfc9180HpkeBaseMode) {
  const auto& file = loadVectors("vectors/standard/hpke_x25519_sha256_base.json");
  size_t ran = 0;
  for (auto entry : file.root.array()) {
    const int64_t aead_id(entry["aead_id"]);
    SCOPED_TRACE("aead_id " + std::to_string(aead_id));
    ASSERT_EQ(int64_t(entry["mode"]), 0);
    ASSERT_EQ(int64_t(entry["kem_id"]), hpke::kKemX25519Sha256);
    ASSERT_EQ(int64_t(entry["kdf_id"]), hpke::kKdfSha256);
    ASSERT_TRUE(aead_id == hpke::kAeadAes128Gcm || aead_id == hpke::kAeadAes256Gcm);
    // The key length depends on the AEAD, 16 bytes for AES-128-GCM and 32 for AES-256-GCM, and is
    // passed to the key schedule below.
    const size_t key_size = aead_id == hpke::kAeadAes128Gcm ? 16 : 32;

    const PrivateKey recipient = x25519PrivateKey(hex(entry["skRm"]));
    ASSERT_TRUE(recipient);
    EXPECT_TRUE(same(x25519PublicKey(recipient.get()), hex(entry["pkRm"])));
    const PrivateKey ephemeral = x25519PrivateKey(hex(entry["skEm"]));
    // In this KEM the encapsulated key is simply the ephemeral public key, so deriving it from the
    // private half must give `enc`.
    EXPECT_TRUE(same(x25519PublicKey(ephemeral.get()), hex(entry["enc"])));

    const auto enc = hex(entry["enc"]);
    const std::optional<SecretBytes> shared = hpke::decap(recipient.get(), enc);
    ASSERT_TRUE(shared.has_value());
    EXPECT_TRUE(same(*shared, hex(entry["shared_secret"])));

    const auto info = hex(entry["info"]);
    // Each output of the key schedule is compared on its own, so an error shows up at the value
    // where it first appears and not just as a failed decryption.
    const hpke::Context ctx = hpke::keySchedule(uint16_t(aead_id), key_size, *shared, info);
    EXPECT_EQ(ctx.key_schedule_context, hex(entry["key_schedule_context"]));
    EXPECT_TRUE(same(ctx.secret, hex(entry["secret"])));
    EXPECT_TRUE(same(ctx.key, hex(entry["key"])));
    EXPECT_TRUE(same(ctx.base_nonce, hex(entry["base_nonce"])));
    EXPECT_TRUE(same(ctx.exporter_secret, hex(entry["exporter_secret"])));

    for (auto encryption : entry["encryptions"].array()) {
      const auto nonce = hex(encryption["nonce"]);
      // HPKE XORs the message's sequence number into the base nonce, so the two are equal only for
      // sequence 0.
      if (nonce != std::vector<uint8_t>(ctx.base_nonce.begin(), ctx.base_nonce.end()))
        continue;  // sequence 0 only
      const auto aad = hex(encryption["aad"]), ct = hex(encryption["ct"]), pt = hex(encryption["pt"]);
      // AES-256 entries run the whole path from the recipient's key through hpke::open; AES-128
      // entries use the key and nonce derived above with the local helper.
      if (aead_id == hpke::kAeadAes256Gcm) {
        const auto opened = hpke::open(recipient.get(), enc, info, aad, ct);
        ASSERT_TRUE(opened.has_value());
        EXPECT_TRUE(same(*opened, pt));
      } else {
        // A refused message gives nullopt, which never equals the expected plaintext, so no
        // separate check is needed.
        EXPECT_EQ(aes128GcmOpen(ctx.key, ctx.base_nonce, aad, ct), pt);
      }
      ++ran;
    }
  }
  // There is no total to compare with here, and the nonce filter can skip entries, so this makes
  // sure at least one message was really decrypted.
  EXPECT_GT(ran, 0u);
}

}  // namespace
}  // namespace bk::vault
