/*
 * Parses a machine token and uses it to recover an environment's current key. Parsing derives the
 * private key and bearer token from the token's secret and keeps the creator's public key.
 * openEnvironment then walks the chain, checking each step's proof before opening its box; the key
 * from one step verifies the next.
 */
#include "vault/machine.h"

#include <limits>

#include "build_config.h"
#include "crypto/ed25519.h"
#include "crypto/sha256.h"
#include "encoding/base64.h"
#include "text/space.h"
#include "vault/binding.h"
#include "vault/errors.h"
#include "vault/internal.h"
#include "vault/kdf.h"
#include "vault/labels.h"
#include "vault/sealed_box.h"

namespace bk::vault {
namespace {

using encoding::Base64;

// Shared by every parse failure, so the message does not tell which check refused the text.
Error notAToken() {
  return Error(std::string("that is not a Brindle Keep token: it should start with ") + build::kTokenPrefix +
               " and be copied whole");
}

}  // namespace

Result<MachineToken> parseMachineToken(std::string_view text) {
  const std::string_view prefix = build::kTokenPrefix;
  text = text::trimSpace(text);
  if (text.size() < prefix.size() || text.substr(0, prefix.size()) != prefix) return notAToken();
  SecretBytes raw(kMachineTokenSize);
  if (!encoding::decodeBase64Into(text.substr(prefix.size()), Base64::kUrlSafeUnpadded, raw.span()) ||
      raw.data()[0] != kMachineTokenVersion) {
    return notAToken();
  }
  // Layout of the 65 bytes: version at 0, secret at 1 to 32, creator's public key at 33 to 64.
  const std::span<const uint8_t> secret = raw.span().subspan(1, 32);
  MachineToken token;
  token.privateKey = x25519PrivateKey(HKDF(secret, label::kMachineEncryption));
  if (!token.privateKey) return notAToken();
  token.AuthToken = encoding::encodeBase64(HKDF(secret, label::kMachineAuth), Base64::kUrlSafeUnpadded);
  std::copy(raw.data() + 33, raw.data() + kMachineTokenSize, token.creatorKey.begin());
  return token;
}

Result<Digest> machineLinkProof(std::span<const uint8_t> previous_key, std::string_view binding,
                                std::string_view sealed) {
  const std::optional<std::vector<uint8_t>> box = encoding::decodeBase64(sealed, Base64::kStandard);
  if (!box) return decryptionFailed();
  // The digest covers the decoded box, not its base64 text.
  const Digest digest = crypto::sha256(*box);
  std::vector<uint8_t> message(binding.begin(), binding.end());
  // A zero byte separates the binding from the digest.
  message.push_back(0);
  message.insert(message.end(), digest.begin(), digest.end());
  return hmacSha256(HKDF(previous_key, label::kMachineLink), message);
}

Result<SecretBytes> MachineToken::openEnvironment(std::string_view token_id, std::string_view creator_user_id,
                                                  std::string_view environment_id,
                                                  int64_t current_key_version,
                                                  std::span<const MachineStep> chain) const {
  if (!isBindingField(token_id) || !isBindingField(creator_user_id) || !isBindingField(environment_id)) {
    return signatureVerificationFailed();
  }
  std::optional<SecretBytes> key;
  int64_t previous_version = 0;
  for (const MachineStep& step : chain) {
    const std::optional<std::vector<uint8_t>> proof = encoding::decodeBase64(step.Proof, Base64::kStandard);
    if (!proof || step.Kind.size() != 4) return signatureVerificationFailed();
    std::string binding;
    if (step.Kind == "base") {
      // A base is accepted only while no key is held and a link only once one is, so a chain has
      // exactly one base, in first place.
      if (key) return signatureVerificationFailed();
      binding = makeBinding(label::kEnvironmentKeyMachine,
                            {environment_id, step.KeyVersion, token_id, creator_user_id});
      Result<std::vector<uint8_t>> message = grantMessage(binding, step.Sealed);
      if (!message || !crypto::ed25519Verify(creatorKey, *message, *proof))
        return signatureVerificationFailed();
    } else if (step.Kind == "link") {
      // The maximum is ruled out first because adding 1 to it would overflow a signed integer.
      // After a base at version 3, the only link accepted is version 4.
      if (!key || previous_version == std::numeric_limits<int64_t>::max() ||
          step.KeyVersion != previous_version + 1) {
        return signatureVerificationFailed();
      }
      binding = makeBinding(label::kEnvironmentKeyMachineLink, {environment_id, step.KeyVersion, token_id});
      const Result<Digest> expected = machineLinkProof(*key, binding, step.Sealed);
      if (!expected || !constantTimeEqual(*expected, *proof)) return signatureVerificationFailed();
    } else {
      return signatureVerificationFailed();
    }
    // Reached only once the signature or HMAC over this box and binding has matched.
    Result<SecretBytes> opened = open(privateKey.get(), step.Sealed, binding);
    if (!opened) return std::move(opened).error();
    key = std::move(*opened);
    previous_version = step.KeyVersion;
  }
  // An empty chain leaves key unset. A chain that stops early is refused too: steps 3 and 4 do not
  // satisfy a current version of 5.
  if (!key || key->size() != kKeySize || previous_version != current_key_version) {
    return signatureVerificationFailed();
  }
  return std::move(*key);
}

}  // namespace bk::vault
