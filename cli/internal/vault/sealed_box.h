// Sealed boxes (version 2): 0x02, the 32-byte HPKE encapsulated key, then the AES-256-GCM
// ciphertext and tag, as standard padded base64. HPKE info is the binding string; no AAD.
// The client only opens them; they are made by the service side.
#pragma once

#include <cstdint>
#include <string_view>

#include "errors/errors.h"
#include "vault/primitives.h"
#include "vault/secret_bytes.h"

namespace bk::vault {

inline constexpr uint8_t kSealedBoxVersion = 0x02;

// The plaintext, or "vault: decryption failed" for every problem with the text, key or binding.
Result<SecretBytes> open(const CurveKey* private_key, std::string_view sealed, std::string_view binding);

}  // namespace bk::vault
