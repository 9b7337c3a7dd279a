// The standard primitives every format is built from, over OpenSSL 3 libcrypto: HMAC-SHA-256,
// HKDF-SHA-256, AES-256-GCM, X25519, PKCS#8 parsing and the random source (SHA-256 and Ed25519
// verification are in crypto/, shared with the updater). Algorithms are fetched once per process and contexts
// are reused per thread. The service-side code builds its sealing and signing on these as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "crypto/sha256.h"
#include "vault/secret_bytes.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace bk::vault {

inline constexpr size_t kKeySize = 32;

using Digest = crypto::Digest;
using PublicKeyBytes = std::array<uint8_t, 32>;

struct PkeyFree {
  void operator()(EVP_PKEY* key) const;
};
// An x25519 (or, service side, Ed25519) key held by OpenSSL, which wipes it when freed.
using PrivateKey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// HMAC-SHA-256 with the key as given.
Digest hmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message);

// HKDF-SHA-256 (RFC 5869); an empty salt means 32 zero bytes. nullopt when `size` is above
// 255 * 32.
std::optional<SecretBytes> hkdfSha256(std::span<const uint8_t> ikm, std::span<const uint8_t> salt,
                                      std::span<const uint8_t> info, size_t size);
// The two halves of HKDF, for constructions that label each half (HPKE).
SecretBytes hkdfExtract(std::span<const uint8_t> salt, std::span<const uint8_t> ikm);
std::optional<SecretBytes> hkdfExpand(std::span<const uint8_t> prk, std::span<const uint8_t> info,
                                      size_t size);

// Fills `out` from the cryptographic random source; stops the program if that fails.
void randomBytes(std::span<uint8_t> out);

// AES-256-GCM with 12-byte nonces and 16-byte tags under one key; keeps the expanded key so that
// many messages under the same key cost only the cipher work. Not for use by two threads at once.
class AesGcm {
 public:
  static constexpr size_t kNonceSize = 12;
  static constexpr size_t kTagSize = 16;

  AesGcm();
  AesGcm(AesGcm&&) noexcept;
  AesGcm& operator=(AesGcm&&) noexcept;
  ~AesGcm();

  // False (and unkeyed) unless the key is exactly 32 bytes: never AES-128 or AES-192.
  bool setKey(std::span<const uint8_t> key);

  // Writes ciphertext then tag into `out` (plaintext.size() + 16 bytes).
  void seal(std::span<const uint8_t> nonce, std::span<const uint8_t> aad, std::span<const uint8_t> plaintext,
            std::span<uint8_t> out);
  // `out` is sealed.size() - 16 bytes; on failure it holds nothing usable and the caller drops it.
  bool open(std::span<const uint8_t> nonce, std::span<const uint8_t> aad, std::span<const uint8_t> sealed,
            std::span<uint8_t> out);

 private:
  EVP_CIPHER_CTX* ctx_ = nullptr;
  bool keyed_ = false;
};

// X25519 private key from its 32 raw bytes; null for any other length.
PrivateKey x25519PrivateKey(std::span<const uint8_t> raw);
// The public half of an X25519 private key.
PublicKeyBytes x25519PublicKey(const EVP_PKEY* key);
// The public half of an Ed25519 private key.
PublicKeyBytes ed25519PublicKey(const EVP_PKEY* key);
// x25519(private, peer) into `shared`; false when the peer key is not 32 bytes or the result is
// all zeros (a small-order peer).
bool x25519(const EVP_PKEY* key, std::span<const uint8_t> peer, std::span<uint8_t, 32> shared);
// The raw private bytes of an X25519 or Ed25519 key (32 bytes; the Ed25519 seed).
SecretBytes rawPrivateKey(const EVP_PKEY* key);
bool isX25519(const EVP_PKEY* key);
bool isEd25519(const EVP_PKEY* key);

// An X25519 or Ed25519 private key in PKCS#8 DER (RFC 5208, RFC 8410); null for another
// algorithm, when it does not parse or has bytes after its end.
PrivateKey parsePkcs8(std::span<const uint8_t> der);

}  // namespace bk::vault
