// HMAC-SHA-256 (RFC 2104) and HKDF-SHA-256 (RFC 5869) built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "crypto/secret_bytes.h"
#include "crypto/sha256.h"

namespace bk::crypto {

// HMAC-SHA-256 with the key as given.
Digest hmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message);

// HKDF-SHA-256; an empty salt means 32 zero bytes. nullopt when `size` is 0 or above 255 * 32.
std::optional<SecretBytes> hkdfSha256(std::span<const uint8_t> ikm, std::span<const uint8_t> salt,
                                      std::span<const uint8_t> info, size_t size);
// The two halves of HKDF, for constructions that label each half (HPKE).
SecretBytes hkdfExtract(std::span<const uint8_t> salt, std::span<const uint8_t> ikm);
std::optional<SecretBytes> hkdfExpand(std::span<const uint8_t> prk, std::span<const uint8_t> info,
                                      size_t size);

}  // namespace bk::crypto
