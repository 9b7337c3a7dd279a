/*
 * Encrypts a plaintext so that only the holder of the recipient's X25519 private key can open it.
 * A Diffie-Hellman secret between a one-time key and the recipient is expanded into a key schedule
 * that also takes in the binding, and the resulting AES-256-GCM key and nonce encrypt the
 * plaintext. The sender's public key travels in the box, so the recipient can repeat the
 * derivation.
 */
#include "devserver/forge/forge.h"
#include "vault/binding.h"
#include "vault/errors.h"
#include "vault/hpke.h"
#include "vault/labels.h"
#include "vault/sealed_box.h"

namespace bk::devserver {

SecretBytes encapSharedSecret(const vault::CurveKey* ephemeral, std::span<const uint8_t> recipient) {
  SecretBytes dh(32);
  if (!vault::x25519(ephemeral, recipient, std::span<uint8_t, 32>(dh.data(), 32))) {
    vault::programmingError("devserver: cannot seal to that public key");
  }
  const PublicKeyBytes enc = vault::x25519PublicKey(ephemeral);
  // Both ends must build this context in the same order, sender's public key first, or they derive
  // different secrets.
  std::vector<uint8_t> kem_context(enc.begin(), enc.end());
  kem_context.insert(kem_context.end(), recipient.begin(), recipient.end());
  return vault::hpke::extractAndExpand(dh, kem_context);
}

std::string sealWithEphemeral(const vault::CurveKey* ephemeral, std::span<const uint8_t> recipient,
                              std::span<const uint8_t> plaintext, std::string_view binding) {
  const SecretBytes shared = encapSharedSecret(ephemeral, recipient);
  const vault::hpke::Context ctx =
      vault::hpke::keySchedule(vault::hpke::kAeadAes256Gcm, vault::kKeySize, shared, vault::asBytes(binding));
  const PublicKeyBytes enc = vault::x25519PublicKey(ephemeral);
  // A 10-byte plaintext needs 1 + 32 + 10 bytes plus the tag.
  std::vector<uint8_t> box(1 + enc.size() + plaintext.size() + vault::AesGcm::kTagSize);
  box[0] = vault::kSealedBoxVersion;
  std::copy(enc.begin(), enc.end(), box.begin() + 1);
  vault::AesGcm gcm;
  gcm.setKey(ctx.key);
  // The base nonce is used as it is, so a context may seal just one message; seal() ensures this
  // with a new key per call.
  gcm.seal(ctx.base_nonce, {}, plaintext, std::span(box).subspan(1 + enc.size()));
  return Base64(box);
}

std::string seal(std::span<const uint8_t> recipient, std::span<const uint8_t> plaintext,
                 std::string_view binding) {
  return sealWithEphemeral(newX25519Key().get(), recipient, plaintext, binding);
}

std::string sealSignInKeys(std::span<const uint8_t> device_public_key, std::string_view request_id,
                           std::string_view private_keys_document) {
  return seal(device_public_key, vault::asBytes(private_keys_document),
              vault::makeBinding(vault::label::kCliLogin, {request_id}));
}

}  // namespace bk::devserver
