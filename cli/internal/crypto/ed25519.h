// Ed25519 signature verification. Only verification: the product never signs.
#pragma once

#include <cstdint>
#include <span>

namespace bk::crypto {

// Plain Ed25519 (RFC 8032: no context, no pre-hash). False for a key that is not 32 bytes or a
// signature that is not 64.
bool ed25519Verify(std::span<const uint8_t> publicKey, std::span<const uint8_t> message,
                   std::span<const uint8_t> signature);

}  // namespace bk::crypto
