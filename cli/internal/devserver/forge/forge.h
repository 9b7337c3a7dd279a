// The service side's cryptography, for the stand-in service and for tests: key generation,
// Ed25519 signing, PKCS#8 encoding, sealing boxes, and the makers of everything the service and
// its web app hand to the client (identities, private-key documents, grants, escrows, wrapped team
// keys, machine tokens and their chains, sign-in boxes). Items are made with
// vault::EncryptItemWithKey, as the client writes them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/json.h"
#include "vault/identity.h"
#include "vault/machine.h"
#include "vault/primitives.h"
#include "vault/secret_bytes.h"

namespace bk::devserver {

using vault::PrivateKey;
using vault::PublicKeyBytes;
using vault::SecretBytes;

// --- Keys ---

PrivateKey newX25519Key();
PrivateKey newEd25519Key();
PrivateKey ed25519KeyFromSeed(std::span<const uint8_t> seed);  // null unless 32 bytes
// The raw public key of an X25519 or Ed25519 private key.
PublicKeyBytes publicKeyOf(const vault::CurveKey* key);
// Plain Ed25519 (no context, no pre-hash): the 64-byte signature.
std::vector<uint8_t> ed25519Sign(const vault::CurveKey* signing_key, std::span<const uint8_t> message);
// PKCS#8 DER of a private key (RFC 5208 with the algorithm identifiers of RFC 8410).
SecretBytes pkcs8(const vault::CurveKey* key);
// Standard padded base64, the form every key text takes.
std::string Base64(std::span<const uint8_t> bytes);

// A user's two long-lived key pairs.
struct UserKeys {
  PrivateKey Encryption;  // X25519
  PrivateKey Signing;     // Ed25519
};
UserKeys newUserKeys();

// The user's published identity, with the key-binding signature over the encryption key.
vault::Identity identityOf(std::string_view user_id, const UserKeys& keys);
// The private-key document (the plaintext of the sign-in box), compact JSON.
std::string PrivateKeysDocument(const UserKeys& keys);

// --- Sealed boxes ---

// A sealed box to `recipient` (an X25519 public key) with the binding string as HPKE info.
std::string seal(std::span<const uint8_t> recipient, std::span<const uint8_t> plaintext,
                 std::string_view binding);
// The same with a given ephemeral key, so that tests can reproduce a box byte for byte.
std::string sealWithEphemeral(const vault::CurveKey* ephemeral, std::span<const uint8_t> recipient,
                              std::span<const uint8_t> plaintext, std::string_view binding);
// The sender's half of the KEM: the shared secret for `ephemeral` and `recipient`.
SecretBytes encapSharedSecret(const vault::CurveKey* ephemeral, std::span<const uint8_t> recipient);

// The sign-in box: the private-key document sealed to the device for one sign-in request.
std::string sealSignInKeys(std::span<const uint8_t> device_public_key, std::string_view request_id,
                           std::string_view private_keys_document);

// --- Grants, team keys, escrows ---

struct SignedGrant {
  std::string Sealed;
  std::string Signature;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"sealed", &SignedGrant::Sealed},
                      json::Field{"signature", &SignedGrant::Signature}};
  }
};

// The signature of a grant whose box is `sealed` (the signer signs the grant message).
std::string signGrant(const vault::CurveKey* signing_key, std::string_view binding, std::string_view sealed);

SignedGrant grantEnvironmentKey(const vault::CurveKey* granter_signing_key, std::string_view granter_id,
                                std::span<const uint8_t> recipient_public_key, std::string_view recipient_id,
                                std::string_view environment_id, int64_t key_version,
                                std::span<const uint8_t> environment_key);
SignedGrant grantOrgKey(const vault::CurveKey* granter_signing_key, std::string_view granter_id,
                        std::span<const uint8_t> recipient_public_key, std::string_view recipient_id,
                        std::string_view organization_id, int64_t team_key_version,
                        std::span<const uint8_t> team_key);
SignedGrant escrowEnvironmentKey(const vault::CurveKey* sealer_signing_key, std::string_view sealer_id,
                                 std::span<const uint8_t> organization_public_key,
                                 std::string_view organization_id, int64_t team_key_version,
                                 std::string_view environment_id, int64_t key_version,
                                 std::span<const uint8_t> environment_key);
// The team private key in its envelope under the team key.
std::string wrapOrgPrivateKey(std::span<const uint8_t> team_key, std::string_view organization_id,
                              int64_t team_key_version, const vault::CurveKey* organization_private_key);

// A fresh random 32-byte key (environment keys, team keys, token secrets).
SecretBytes newSymmetricKey();

// --- Machine tokens ---

struct IssuedMachineToken {
  std::string Text;            // what the dashboard shows once: prefix + unpadded URL-safe base64
  std::string AuthToken;       // the bearer token the client will present
  PublicKeyBytes PublicKey{};  // the token's X25519 public key, to seal chain steps to
};

IssuedMachineToken newMachineToken(std::span<const uint8_t> creator_signing_public_key);
IssuedMachineToken machineTokenFromSecret(std::span<const uint8_t> secret,
                                          std::span<const uint8_t> creator_signing_public_key);

// The first step of a chain: the environment key of `key_version`, sealed to the token and signed
// by its creator.
vault::MachineStep machineBaseStep(const vault::CurveKey* creator_signing_key,
                                   std::string_view creator_user_id,
                                   std::span<const uint8_t> token_public_key, std::string_view token_id,
                                   std::string_view environment_id, int64_t key_version,
                                   std::span<const uint8_t> environment_key);
// A later step: the key of `key_version` sealed to the token, proven with the previous key.
vault::MachineStep machineLinkStep(std::span<const uint8_t> previous_key,
                                   std::span<const uint8_t> token_public_key, std::string_view token_id,
                                   std::string_view environment_id, int64_t key_version,
                                   std::span<const uint8_t> environment_key);
// The link proof itself (HMAC under the previous key over binding, NUL, SHA-256 of the box).
std::string machineLinkProof(std::span<const uint8_t> previous_key, std::string_view binding,
                             std::string_view sealed);

}  // namespace bk::devserver
