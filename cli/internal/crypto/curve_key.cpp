#include "crypto/curve_key.h"

#include <gcrypt.h>

#include <algorithm>
#include <new>

#include "crypto/edwards.h"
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

// The Ed25519 public key of a seed (RFC 8032, section 5.1.5): [a]B for a, the clamped first half
// of SHA-512(seed). The hash and a live in locked memory, so libgcrypt multiplies in constant time.
PublicKeyBytes ed25519Public(const uint8_t* seed) {
  constexpr size_t kHashSize = 64;
  auto* hash = static_cast<uint8_t*>(gcry_malloc_secure(kHashSize));
  if (hash == nullptr) throw std::bad_alloc();
  gcry_md_hash_buffer(GCRY_MD_SHA512, hash, seed, 32);
  hash[0] &= 248;
  hash[31] &= 127;
  hash[31] |= 64;
  const edwards::Group group;
  PublicKeyBytes out;
  {
    const edwards::Mpi scalar = edwards::littleEndian(std::span<const uint8_t>(hash, 32));
    out = group.encode(group.multiply(scalar.value, group.base()).value);
  }
  wipeMemory(hash, kHashSize);
  gcry_free(hash);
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
