/*
 * Seals symmetric keys to a public key and signs the boxes, so that a reader can check who handed
 * over which key. The makers of grants and escrows differ in the label and ids of their binding
 * and share sealAndSign, which uses that one binding both for the box and for the signed message.
 * The organization's private key takes another way: it is encrypted under a key derived from the
 * team key and carries no signature.
 */
#include "crypto/sha256.h"
#include "devserver/forge/forge.h"
#include "encoding/base64.h"
#include "vault/binding.h"
#include "vault/envelope.h"
#include "vault/errors.h"
#include "vault/kdf.h"
#include "vault/labels.h"

namespace bk::devserver {
namespace {

SignedGrant sealAndSign(const vault::CurveKey* signing_key, std::span<const uint8_t> recipient,
                        std::span<const uint8_t> key, const std::string& binding) {
  SignedGrant grant;
  // Sealing comes first because the signature covers the finished box.
  grant.Sealed = seal(recipient, key, binding);
  grant.Signature = signGrant(signing_key, binding, grant.Sealed);
  return grant;
}

}  // namespace

std::string signGrant(const vault::CurveKey* signing_key, std::string_view binding, std::string_view sealed) {
  const auto box = encoding::decodeBase64(sealed, encoding::Base64::kStandard);
  if (!box) vault::programmingError("devserver: signing a grant whose box is not base64");
  // The digest is taken over the decoded box, not over its base64 text.
  const vault::Digest digest = crypto::sha256(*box);
  // The signed message is the label's binding, NUL, the grant's binding, NUL, then the 32 raw
  // digest bytes. The digest comes last and has a fixed length, so zero bytes inside it cannot be
  // mistaken for a separator.
  std::string message = vault::makeBinding(vault::label::kGrantSignature);
  message.push_back('\0');
  message.append(binding);
  message.push_back('\0');
  message.append(digest.begin(), digest.end());
  return Base64(ed25519Sign(signing_key, vault::asBytes(message)));
}

SignedGrant grantEnvironmentKey(const vault::CurveKey* granter_signing_key, std::string_view granter_id,
                                std::span<const uint8_t> recipient_public_key, std::string_view recipient_id,
                                std::string_view environment_id, int64_t key_version,
                                std::span<const uint8_t> environment_key) {
  return sealAndSign(granter_signing_key, recipient_public_key, environment_key,
                     vault::makeBinding(vault::label::kEnvironmentKeyUser,
                                        {environment_id, key_version, recipient_id, granter_id}));
}

SignedGrant grantOrgKey(const vault::CurveKey* granter_signing_key, std::string_view granter_id,
                        std::span<const uint8_t> recipient_public_key, std::string_view recipient_id,
                        std::string_view organization_id, int64_t team_key_version,
                        std::span<const uint8_t> team_key) {
  return sealAndSign(granter_signing_key, recipient_public_key, team_key,
                     vault::makeBinding(vault::label::kOrgKey,
                                        {organization_id, team_key_version, recipient_id, granter_id}));
}

SignedGrant escrowEnvironmentKey(const vault::CurveKey* sealer_signing_key, std::string_view sealer_id,
                                 std::span<const uint8_t> organization_public_key,
                                 std::string_view organization_id, int64_t team_key_version,
                                 std::string_view environment_id, int64_t key_version,
                                 std::span<const uint8_t> environment_key) {
  // Each version directly follows the id it belongs to; swapping the two would change the signed
  // binding.
  return sealAndSign(
      sealer_signing_key, organization_public_key, environment_key,
      vault::makeBinding(vault::label::kEnvironmentKeyOrg,
                         {organization_id, team_key_version, environment_id, key_version, sealer_id}));
}

std::string wrapOrgPrivateKey(std::span<const uint8_t> team_key, std::string_view organization_id,
                              int64_t team_key_version, const vault::CurveKey* organization_private_key) {
  // The team key is not used for encryption directly: HKDF derives a wrapping key from it under a
  // separate label.
  return vault::encrypt(
      vault::HKDF(team_key, vault::label::kOrgPrivateKeyWrap), pkcs8(organization_private_key),
      vault::makeBinding(vault::label::kOrgPrivateKey, {organization_id, team_key_version}));
}

}  // namespace bk::devserver
