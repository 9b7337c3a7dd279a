// HPKE (RFC 9180) base mode with DHKEM(X25519, HKDF-SHA256) and HKDF-SHA256, written over the
// primitives because libgcrypt has none. The key schedule takes the AEAD id and key length, so
// the published AES-128-GCM vector checks the same code that opens AES-256-GCM boxes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vault/primitives.h"
#include "vault/secret_bytes.h"

namespace bk::vault::hpke {

inline constexpr uint16_t kKemX25519Sha256 = 0x0020;
inline constexpr uint16_t kKdfSha256 = 0x0001;
inline constexpr uint16_t kAeadAes128Gcm = 0x0001;
inline constexpr uint16_t kAeadAes256Gcm = 0x0002;
inline constexpr size_t kEncSize = 32;
inline constexpr size_t kNonceSize = 12;

// DHKEM ExtractAndExpand: the KEM shared secret from the DH output and kem_context (enc || pkR).
SecretBytes extractAndExpand(std::span<const uint8_t> dh, std::span<const uint8_t> kem_context);

// The recipient's half of the KEM; nullopt when the encapsulated key gives no valid DH result.
std::optional<SecretBytes> decap(const CurveKey* recipient, std::span<const uint8_t> enc);

struct Context {
  std::vector<uint8_t> key_schedule_context;
  SecretBytes secret;
  SecretBytes key;
  std::array<uint8_t, kNonceSize> base_nonce{};
  SecretBytes exporter_secret;
};

// The base-mode key schedule for the suite with `aead_id`, whose AEAD key is `key_size` bytes.
Context keySchedule(uint16_t aead_id, size_t key_size, std::span<const uint8_t> shared_secret,
                    std::span<const uint8_t> info);

// Single-shot base-mode open with AES-256-GCM, sequence number 0. nullopt for any failure.
std::optional<SecretBytes> open(const CurveKey* recipient, std::span<const uint8_t> enc,
                                std::span<const uint8_t> info, std::span<const uint8_t> aad,
                                std::span<const uint8_t> ciphertext);

}  // namespace bk::vault::hpke
