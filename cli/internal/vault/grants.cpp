/*
 * Opens sealed keys that arrive with another user's signature. Each opener rebuilds the binding
 * from its own arguments, and verifiedOpen checks the signature over that binding and the box's
 * hash before it uses the private key. The wrapped team private key takes another path: it has no
 * signature and opens with a symmetric key derived from the team key. On the organization path,
 * openOrgKey yields the team key, which unwraps the private key that opens escrows.
 */
#include "vault/grants.h"

#include "crypto/ed25519.h"
#include "crypto/sha256.h"
#include "encoding/base64.h"
#include "vault/binding.h"
#include "vault/envelope.h"
#include "vault/errors.h"
#include "vault/internal.h"
#include "vault/kdf.h"
#include "vault/labels.h"
#include "vault/sealed_box.h"

namespace bk::vault {

Result<std::vector<uint8_t>> grantMessage(std::string_view binding, std::string_view sealed) {
  const std::optional<std::vector<uint8_t>> box = encoding::decodeBase64(sealed, encoding::Base64::kStandard);
  if (!box) return decryptionFailed();
  // The prefix is fixed and the digest is always the last 32 bytes, so zero bytes inside the
  // digest cannot blur where the binding ends.
  const Digest digest = crypto::sha256(*box);
  const std::string prefix = makeBinding(label::kGrantSignature);
  std::vector<uint8_t> message;
  message.reserve(prefix.size() + binding.size() + 2 + digest.size());
  message.insert(message.end(), prefix.begin(), prefix.end());
  message.push_back(0);
  message.insert(message.end(), binding.begin(), binding.end());
  message.push_back(0);
  message.insert(message.end(), digest.begin(), digest.end());
  return message;
}

Result<SecretBytes> verifiedOpen(const CurveKey* private_key, const Identity& signer_identity,
                                 std::string_view sealed, std::string_view signature,
                                 std::string_view binding) {
  Result<PublicKeyBytes> key = signer(signer_identity);
  if (!key) return std::move(key).error();
  // A box that is not base64 is reported as a decryption failure before the signature text is
  // decoded.
  Result<std::vector<uint8_t>> message = grantMessage(binding, sealed);
  if (!message) return std::move(message).error();
  const std::optional<std::vector<uint8_t>> sig =
      encoding::decodeBase64(signature, encoding::Base64::kStandard);
  // An undecodable signature and one that does not verify give the same error.
  if (!sig || !crypto::ed25519Verify(*key, *message, *sig)) return signatureVerificationFailed();
  return open(private_key, sealed, binding);
}

Result<SecretBytes> Vault::openEnvironmentGrant(const Identity& granter, std::string_view environment_id,
                                                int64_t key_version, std::string_view sealed,
                                                std::string_view signature) const {
  // Both the recipient's and the granter's user ids are in the binding, so a grant made to or by
  // somebody else gives a different message and fails the signature check.
  const std::string binding =
      makeBinding(label::kEnvironmentKeyUser, {environment_id, key_version, UserID, granter.UserID});
  return verifiedOpen(EncryptionKey.get(), granter, sealed, signature, binding);
}

Result<SecretBytes> Vault::openOrgKey(const Identity& granter, std::string_view organization_id,
                                      int64_t team_key_version, std::string_view sealed,
                                      std::string_view signature) const {
  const std::string binding =
      makeBinding(label::kOrgKey, {organization_id, team_key_version, UserID, granter.UserID});
  return verifiedOpen(EncryptionKey.get(), granter, sealed, signature, binding);
}

Result<PrivateKey> openOrgPrivateKey(std::span<const uint8_t> team_key, std::string_view organization_id,
                                     int64_t team_key_version, std::string_view wrapped_private_key) {
  // The team key is not used on the envelope directly; HKDF derives a wrapping key for this one
  // purpose.
  const SecretBytes wrapping_key = HKDF(team_key, label::kOrgPrivateKeyWrap);
  Result<SecretBytes> der = decrypt(wrapping_key, wrapped_private_key,
                                    makeBinding(label::kOrgPrivateKey, {organization_id, team_key_version}));
  if (!der) return std::move(der).error();
  PrivateKey key = parsePkcs8(*der);
  // A key of another type gets the same error as an envelope that does not open.
  if (!isX25519(key.get())) return decryptionFailed();
  return key;
}

Result<SecretBytes> openEnvironmentEscrow(const CurveKey* team_private_key, const Identity& sealer,
                                          std::string_view organization_id, int64_t team_key_version,
                                          std::string_view environment_id, int64_t key_version,
                                          std::string_view sealed, std::string_view signature) {
  // Two versions take part: the team key's, then the environment key's. No recipient user id
  // appears, because the box is sealed to the team.
  const std::string binding =
      makeBinding(label::kEnvironmentKeyOrg,
                  {organization_id, team_key_version, environment_id, key_version, sealer.UserID});
  return verifiedOpen(team_private_key, sealer, sealed, signature, binding);
}

}  // namespace bk::vault
