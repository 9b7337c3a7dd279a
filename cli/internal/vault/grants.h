// Signed grants of environment and team keys, the wrapped team private key, and escrows of
// environment keys to the team. Vault::OpenEnvironmentGrant and Vault::openOrgKey (identity.h)
// are the user's own grants; these are the organization path.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "errors/errors.h"
#include "vault/identity.h"
#include "vault/primitives.h"
#include "vault/secret_bytes.h"

namespace bk::vault {

// The team's X25519 private key, unwrapped with the team key; "vault: decryption failed" when the
// envelope does not open or does not hold an X25519 key in PKCS#8.
Result<PrivateKey> openOrgPrivateKey(std::span<const uint8_t> team_key, std::string_view organization_id,
                                     int64_t team_key_version, std::string_view wrapped_private_key);

// An environment key escrowed to the team by `signer` (the sealer).
Result<SecretBytes> openEnvironmentEscrow(const CurveKey* team_private_key, const Identity& signer,
                                          std::string_view organization_id, int64_t team_key_version,
                                          std::string_view environment_id, int64_t key_version,
                                          std::string_view sealed, std::string_view signature);

}  // namespace bk::vault
