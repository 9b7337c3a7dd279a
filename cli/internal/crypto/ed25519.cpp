#include "crypto/ed25519.h"

#include <gcrypt.h>

#include <algorithm>

#include "crypto/edwards.h"
#include "crypto/library.h"

namespace bk::crypto {
namespace {

// The group order L (RFC 8032, section 5.1), little-endian as S is encoded.
constexpr uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// S < L, as RFC 8032 requires: without it (R, S + L) would verify as well as (R, S), so one
// signature would have several encodings.
bool canonicalS(std::span<const uint8_t> s) {
  for (size_t i = 32; i-- > 0;) {
    if (s[i] != kOrder[i]) return s[i] < kOrder[i];
  }
  return false;
}

// SHA-512(R ‖ A ‖ M), streamed so that the message is never copied.
std::array<uint8_t, 64> challengeHash(std::span<const uint8_t> r, std::span<const uint8_t> a,
                                      std::span<const uint8_t> message) {
  gcry_md_hd_t md = nullptr;
  if (gcry_md_open(&md, GCRY_MD_SHA512, 0) != 0) fail("crypto: SHA-512 unavailable");
  gcry_md_write(md, r.data(), r.size());
  gcry_md_write(md, a.data(), a.size());
  if (!message.empty()) gcry_md_write(md, message.data(), message.size());
  std::array<uint8_t, 64> out;
  std::copy_n(gcry_md_read(md, GCRY_MD_SHA512), out.size(), out.data());
  gcry_md_close(md);
  return out;
}

}  // namespace

// [S]B - [k]A, encoded, must be R byte for byte; an R that is not the canonical encoding of a
// point never matches.
bool ed25519Verify(std::span<const uint8_t> publicKey, std::span<const uint8_t> message,
                   std::span<const uint8_t> signature) {
  if (publicKey.size() != 32 || signature.size() != 64 || !canonicalS(signature.subspan(32))) return false;
  const edwards::Group group;
  const edwards::Point a = group.decode(publicKey.first<32>());
  if (a.value == nullptr) return false;
  const auto r = signature.first<32>();
  const edwards::Mpi k = edwards::littleEndian(challengeHash(r, publicKey, message));
  gcry_mpi_mod(k.value, k.value, group.order());
  const edwards::Mpi s = edwards::littleEndian(signature.subspan<32>());
  const edwards::Point sb = group.multiply(s.value, group.base());
  const edwards::Point ka = group.multiply(k.value, a.value);
  const edwards::Point expected = group.subtract(sb.value, ka.value);
  const edwards::Encoded encoded = group.encode(expected.value);
  return std::equal(encoded.begin(), encoded.end(), r.begin());
}

}  // namespace bk::crypto
