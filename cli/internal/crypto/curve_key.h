// X25519 and Ed25519 private keys. Callers hold them by an opaque handle; the key bytes live in
// libgcrypt's locked memory and are wiped when the handle is freed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "crypto/secret_bytes.h"

namespace bk::crypto {

using PublicKeyBytes = std::array<uint8_t, 32>;

class CurveKey;
struct CurveKeyFree {
  void operator()(CurveKey* key) const;
};
using PrivateKey = std::unique_ptr<CurveKey, CurveKeyFree>;

// A key from its 32 raw private bytes (the Ed25519 one from its seed); null for any other length.
PrivateKey x25519PrivateKey(std::span<const uint8_t> raw);
PrivateKey ed25519PrivateKey(std::span<const uint8_t> seed);

bool isX25519(const CurveKey* key);
bool isEd25519(const CurveKey* key);

// The public half; the key must be of that kind.
PublicKeyBytes x25519PublicKey(const CurveKey* key);
PublicKeyBytes ed25519PublicKey(const CurveKey* key);

// The raw private bytes (32; the Ed25519 seed).
SecretBytes rawPrivateKey(const CurveKey* key);

// x25519(private, peer) into `shared`; false when the key is not X25519, the peer key is not 32
// bytes, or the result is all zeros (a small-order peer, which RFC 7748 and RFC 9180 refuse).
bool x25519(const CurveKey* key, std::span<const uint8_t> peer, std::span<uint8_t, 32> shared);

}  // namespace bk::crypto
