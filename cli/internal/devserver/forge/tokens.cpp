/*
 * Builds machine tokens and the chain steps that hand environment keys to them. One 32-byte secret
 * yields the token text, the bearer value and an X25519 key pair, each derivation under its own
 * label. A base step is sealed to the token's public key and signed by the creator, while a link
 * step is sealed the same way but proved with an HMAC under the previous environment key.
 */
#include "build_config.h"
#include "crypto/sha256.h"
#include "devserver/forge/forge.h"
#include "encoding/base64.h"
#include "vault/binding.h"
#include "vault/errors.h"
#include "vault/kdf.h"
#include "vault/labels.h"

namespace bk::devserver {

IssuedMachineToken machineTokenFromSecret(std::span<const uint8_t> secret,
                                          std::span<const uint8_t> creator_signing_public_key) {
  if (secret.size() != 32 || creator_signing_public_key.size() != 32) {
    vault::programmingError("devserver: machine token parts must be 32 bytes");
  }
  // Byte 0 holds the version, bytes 1 to 32 the secret and bytes 33 to 64 the creator's signing
  // key, so kMachineTokenSize has to be at least 65.
  SecretBytes raw(vault::kMachineTokenSize);
  raw.data()[0] = vault::kMachineTokenVersion;
  std::copy(secret.begin(), secret.end(), raw.data() + 1);
  std::copy(creator_signing_public_key.begin(), creator_signing_public_key.end(), raw.data() + 33);

  IssuedMachineToken token;
  token.Text = build::kTokenPrefix + encoding::encodeBase64(raw, encoding::Base64::kUrlSafeUnpadded);
  // The bearer value is derived from the secret, so presenting it to the service reveals neither
  // the secret nor the encryption key.
  token.AuthToken = encoding::encodeBase64(vault::HKDF(secret, vault::label::kMachineAuth),
                                           encoding::Base64::kUrlSafeUnpadded);
  const PrivateKey key = vault::x25519PrivateKey(vault::HKDF(secret, vault::label::kMachineEncryption));
  token.PublicKey = vault::x25519PublicKey(key.get());
  return token;
}

IssuedMachineToken newMachineToken(std::span<const uint8_t> creator_signing_public_key) {
  return machineTokenFromSecret(newSymmetricKey(), creator_signing_public_key);
}

std::string machineLinkProof(std::span<const uint8_t> previous_key, std::string_view binding,
                             std::string_view sealed) {
  const auto box = encoding::decodeBase64(sealed, encoding::Base64::kStandard);
  if (!box) vault::programmingError("devserver: proving a link whose box is not base64");
  // The digest covers the decoded bytes of the box, not its base64 text.
  const vault::Digest digest = crypto::sha256(*box);
  std::string message(binding);
  // The zero byte marks where the variable-length binding ends and the digest begins.
  message.push_back('\0');
  message.append(digest.begin(), digest.end());
  return Base64(
      vault::hmacSha256(vault::HKDF(previous_key, vault::label::kMachineLink), vault::asBytes(message)));
}

vault::MachineStep machineBaseStep(const vault::CurveKey* creator_signing_key,
                                   std::string_view creator_user_id,
                                   std::span<const uint8_t> token_public_key, std::string_view token_id,
                                   std::string_view environment_id, int64_t key_version,
                                   std::span<const uint8_t> environment_key) {
  const std::string binding = vault::makeBinding(vault::label::kEnvironmentKeyMachine,
                                                 {environment_id, key_version, token_id, creator_user_id});
  vault::MachineStep step;
  step.KeyVersion = key_version;
  step.Kind = "base";
  // Sealing comes first because the proof covers the finished box; sealing again would give a
  // different box and need a new proof.
  step.Sealed = seal(token_public_key, environment_key, binding);
  step.Proof = signGrant(creator_signing_key, binding, step.Sealed);
  return step;
}

vault::MachineStep machineLinkStep(std::span<const uint8_t> previous_key,
                                   std::span<const uint8_t> token_public_key, std::string_view token_id,
                                   std::string_view environment_id, int64_t key_version,
                                   std::span<const uint8_t> environment_key) {
  // Unlike the base binding, this one leaves out the creator, whose signature plays no part in a
  // link.
  const std::string binding =
      vault::makeBinding(vault::label::kEnvironmentKeyMachineLink, {environment_id, key_version, token_id});
  vault::MachineStep step;
  step.KeyVersion = key_version;
  step.Kind = "link";
  step.Sealed = seal(token_public_key, environment_key, binding);
  step.Proof = machineLinkProof(previous_key, binding, step.Sealed);
  return step;
}

}  // namespace bk::devserver
