// Identity keys: the unlocked keys of the signed-in user, other users' published identities,
// fingerprints of signing keys and the 32-letter alphabet.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "errors/errors.h"
#include "json/json.h"
#include "vault/primitives.h"
#include "vault/secret_bytes.h"

namespace bk::vault {

// A user's public identity as the server lists it. All members are standard padded base64 texts
// except the user id.
struct Identity {
  std::string UserID;
  std::string PublicKey;
  std::string SigningPublicKey;
  std::string KeyBindingSignature;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"userId", &Identity::UserID},
                      json::Field{"publicKey", &Identity::PublicKey},
                      json::Field{"signingPublicKey", &Identity::SigningPublicKey},
                      json::Field{"keyBindingSignature", &Identity::KeyBindingSignature}};
  }
};

// The signed-in account's published key texts, compared exactly (as text) with the private-key
// document.
struct AccountPublicKeys {
  std::string_view PublicKey;
  std::string_view SigningPublicKey;
  std::string_view KeyBindingSignature;
};

// The unlocked keys of the signed-in user; held for one invocation, never written anywhere.
struct Vault {
  std::string UserID;
  PrivateKey EncryptionKey;  // X25519: opens the boxes sealed to this user
  SecretBytes SigningKey;    // Ed25519, 64 bytes: seed then public key; nothing here signs with it

  // The environment key of a user grant made by `signer` (the granter) to this user.
  Result<SecretBytes> openEnvironmentGrant(const Identity& signer, std::string_view environment_id,
                                           int64_t key_version, std::string_view sealed,
                                           std::string_view signature) const;
  // The team key of a member grant made by `signer` to this user.
  Result<SecretBytes> openOrgKey(const Identity& signer, std::string_view organization_id,
                                 int64_t team_key_version, std::string_view sealed,
                                 std::string_view signature) const;
};

// Unlocks the private-key document against the account's public keys; any mismatch or malformed
// part gives "vault: server keys do not match the vault". The caller owns (and wipes) the document.
Result<Vault> unlockWithPrivateKeys(std::string_view user_id, std::span<const uint8_t> private_keys,
                                    const AccountPublicKeys& keys);

// The 39-character fingerprint of a signing public key text, or "vault: invalid signing key".
Result<std::string> fingerprint(std::string_view signing_public_key);

// "ABCDEFGHJKLMNPQRSTUVWXYZ23456789", five bits per character, no padding characters.
inline constexpr std::string_view kAlphabet32 = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
std::string base32(std::span<const uint8_t> bytes);

}  // namespace bk::vault
