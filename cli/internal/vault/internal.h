// Helpers shared by the vault's own files (and its tests); not for use outside the vault.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "vault/identity.h"
#include "vault/primitives.h"
#include "vault/secret_bytes.h"

namespace bk::vault {

// The signer's 32-byte Ed25519 public key, or "vault: signature verification failed".
Result<PublicKeyBytes> signer(const Identity& identity);

// The bytes a grant signature covers: the "grant-signature" binding, NUL, the grant's binding,
// NUL, SHA-256 of the sealed box's decoded bytes. "vault: decryption failed" when `sealed` is not
// standard padded base64.
Result<std::vector<uint8_t>> grantMessage(std::string_view binding, std::string_view sealed);

// Verifies the grant signature against the signer's key, and only then opens the box.
Result<SecretBytes> verifiedOpen(const CurveKey* private_key, const Identity& signer_identity,
                                 std::string_view sealed, std::string_view signature,
                                 std::string_view binding);

// The link proof of a machine-token link step, keyed from the previous environment key.
Result<Digest> machineLinkProof(std::span<const uint8_t> previous_key, std::string_view binding,
                                std::string_view sealed);

}  // namespace bk::vault
