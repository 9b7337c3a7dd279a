#include "crypto/curve_key.h"

#include <gcrypt.h>

#include <algorithm>
#include <new>

#include "crypto/library.h"

namespace bk::crypto {

enum class Curve { kX25519, kEd25519 };

class CurveKey {
 public:
  Curve curve;
  uint8_t secret[32];
  PublicKeyBytes publicKey;  // worked out once: every user of a key needs its public half
};

namespace {

PublicKeyBytes x25519Base(const uint8_t* scalar) {
  static const uint8_t kBasePoint[32] = {9};
  PublicKeyBytes out;
  if (gcry_ecc_mul_point(GCRY_ECC_CURVE25519, out.data(), scalar, kBasePoint) != 0)
    fail("crypto: X25519 failed");
  return out;
}

// The Ed25519 public key of a seed: libgcrypt hashes and clamps the seed (RFC 8032, section 5.1.5)
// when asked for the encoded public point of a context holding only the secret.
PublicKeyBytes ed25519Public(const uint8_t* seed) {
  gcry_sexp_t key = nullptr;
  gcry_ctx_t context = nullptr;
  gcry_mpi_t point = nullptr;
  PublicKeyBytes out;
  unsigned int bits = 0;
  const void* encoded = nullptr;
  if (gcry_sexp_build(&key, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))", 32, seed) == 0 &&
      gcry_mpi_ec_new(&context, key, nullptr) == 0 &&
      (point = gcry_mpi_ec_get_mpi("q@eddsa", context, 1)) != nullptr &&
      (encoded = gcry_mpi_get_opaque(point, &bits)) != nullptr && bits == 8 * out.size()) {
    std::copy_n(static_cast<const uint8_t*>(encoded), out.size(), out.data());
  } else {
    fail("crypto: Ed25519 failed");
  }
  gcry_mpi_release(point);
  gcry_ctx_release(context);
  gcry_sexp_release(key);  // the secret inside was in locked memory and is wiped as it is freed
  return out;
}

PrivateKey make(Curve curve, std::span<const uint8_t> raw) {
  if (raw.size() != 32) return nullptr;
  ensureLibrary();
  void* memory = gcry_malloc_secure(sizeof(CurveKey));
  if (memory == nullptr) throw std::bad_alloc();
  PrivateKey key(new (memory) CurveKey{curve, {}, {}});
  std::copy(raw.begin(), raw.end(), key->secret);
  key->publicKey = curve == Curve::kX25519 ? x25519Base(key->secret) : ed25519Public(key->secret);
  return key;
}

}  // namespace

void CurveKeyFree::operator()(CurveKey* key) const {
  if (key == nullptr) return;
  wipeMemory(key, sizeof(*key));
  gcry_free(key);
}

PrivateKey x25519PrivateKey(std::span<const uint8_t> raw) { return make(Curve::kX25519, raw); }
PrivateKey ed25519PrivateKey(std::span<const uint8_t> seed) { return make(Curve::kEd25519, seed); }

bool isX25519(const CurveKey* key) { return key != nullptr && key->curve == Curve::kX25519; }
bool isEd25519(const CurveKey* key) { return key != nullptr && key->curve == Curve::kEd25519; }

PublicKeyBytes x25519PublicKey(const CurveKey* key) {
  if (!isX25519(key)) fail("crypto: not an X25519 key");
  return key->publicKey;
}

PublicKeyBytes ed25519PublicKey(const CurveKey* key) {
  if (!isEd25519(key)) fail("crypto: not an Ed25519 key");
  return key->publicKey;
}

SecretBytes rawPrivateKey(const CurveKey* key) {
  if (key == nullptr) fail("crypto: no key");
  return SecretBytes(std::span<const uint8_t>(key->secret));
}

bool x25519(const CurveKey* key, std::span<const uint8_t> peer, std::span<uint8_t, 32> shared) {
  if (peer.size() != 32 || !isX25519(key)) return false;
  if (gcry_ecc_mul_point(GCRY_ECC_CURVE25519, shared.data(), key->secret, peer.data()) != 0) return false;
  // libgcrypt returns the all-zero result of a small-order peer as it is; checked without
  // branching on the bytes, which are secret when the peer is not hostile.
  uint8_t any = 0;
  for (uint8_t b : shared) any |= b;
  if (any != 0) return true;
  wipeMemory(shared.data(), shared.size());
  return false;
}

}  // namespace bk::crypto
