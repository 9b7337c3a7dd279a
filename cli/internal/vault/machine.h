// Machine tokens: the token text carries a random secret (from which the bearer token and an
// X25519 key pair are derived) and the creator's Ed25519 public key. An environment's key reaches
// the token through a chain: a base step signed by the creator, then one link step per later key
// version, each proven with an HMAC keyed from the key before it.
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

// One step of a token's key chain, as the server sends it.
struct MachineStep {
  int64_t KeyVersion = 0;
  std::string Kind;  // "base" or "link"
  std::string Sealed;
  std::string Proof;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"keyVersion", &MachineStep::KeyVersion},
                      json::Field{"kind", &MachineStep::Kind}, json::Field{"sealed", &MachineStep::Sealed},
                      json::Field{"proof", &MachineStep::Proof}};
  }
};

inline constexpr size_t kMachineTokenSize = 65;
inline constexpr uint8_t kMachineTokenVersion = 0x01;

// A parsed machine token; read-only after parsing.
struct MachineToken {
  std::string AuthToken;        // the bearer token for the server (unpadded URL-safe base64, 43 characters)
  PrivateKey privateKey;        // X25519, derived from the token secret
  PublicKeyBytes creatorKey{};  // Ed25519 public key of the user who made the token

  MachineToken() = default;
  MachineToken(MachineToken&&) = default;
  MachineToken& operator=(MachineToken&&) = default;
  ~MachineToken() { wipe(AuthToken); }

  // Walks `chain` (in the server's order) to the environment's current key (32 bytes).
  // "vault: signature verification failed" for an id outside the field pattern and for every
  // structural, signature or proof failure; the error of Open for a verified box that does not open.
  Result<SecretBytes> openEnvironment(std::string_view token_id, std::string_view creator_user_id,
                                      std::string_view environment_id, int64_t current_key_version,
                                      std::span<const MachineStep> chain) const;
};

// Parses a token text (white space around it ignored). Any problem gives the one not-a-token
// message naming the build's token prefix.
Result<MachineToken> parseMachineToken(std::string_view text);

}  // namespace bk::vault
