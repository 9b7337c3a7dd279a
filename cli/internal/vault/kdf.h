// Key derivation by label, and the check value by which a device recognises a key it opened before.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vault/secret_bytes.h"

namespace bk::vault {

// HKDF-SHA-256 of `key` (any length, also empty) with an empty salt and info = label prefix +
// `label`: 32 bytes.
SecretBytes HKDF(std::span<const uint8_t> key, std::string_view label);

// The key check value: HKDF of the key with "pin-check", standard padded base64 (44 characters).
std::string pinCheck(std::span<const uint8_t> key);

}  // namespace bk::vault
