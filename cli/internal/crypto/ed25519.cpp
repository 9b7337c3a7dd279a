#include "crypto/ed25519.h"

#include <gcrypt.h>

#include <climits>

#include "crypto/library.h"

namespace bk::crypto {
namespace {

// The group order L (RFC 8032, section 5.1), little-endian as S is encoded.
constexpr uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// S < L, which RFC 8032 requires and libgcrypt 1.10 does not check: without it (R, S + L) would
// verify as well as (R, S), so one signature would have several encodings.
bool canonicalS(std::span<const uint8_t> s) {
  for (size_t i = 32; i-- > 0;) {
    if (s[i] != kOrder[i]) return s[i] < kOrder[i];
  }
  return false;
}

struct Sexp {
  gcry_sexp_t value = nullptr;
  ~Sexp() { gcry_sexp_release(value); }
};

}  // namespace

bool ed25519Verify(std::span<const uint8_t> publicKey, std::span<const uint8_t> message,
                   std::span<const uint8_t> signature) {
  if (publicKey.size() != 32 || signature.size() != 64 || message.size() > INT_MAX ||
      !canonicalS(signature.subspan(32))) {
    return false;
  }
  ensureLibrary();
  static const uint8_t kEmpty[1] = {0};  // %b wants a pointer even for no bytes
  Sexp key, data, sig;
  return gcry_sexp_build(&key.value, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))", 32,
                         publicKey.data()) == 0 &&
         gcry_sexp_build(&data.value, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                         static_cast<int>(message.size()), message.empty() ? kEmpty : message.data()) == 0 &&
         gcry_sexp_build(&sig.value, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, signature.data(), 32,
                         signature.data() + 32) == 0 &&
         gcry_pk_verify(sig.value, data.value, key.value) == 0;
}

}  // namespace bk::crypto
