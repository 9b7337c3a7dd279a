/*
 * Turns the private-key document into a Vault and works with signing keys in text form.
 * unlockWithPrivateKeys compares the document's public texts with the account's, recomputes both
 * public keys from the private ones, then verifies the key-binding signature; the Vault is filled
 * only after the last check. Each failure on the way returns the same error. The fingerprint is a
 * truncated hash written through base32, and signer supplies the key that grant signatures are
 * verified with.
 */
#include "vault/identity.h"

#include "crypto/ed25519.h"
#include "crypto/sha256.h"
#include "encoding/base64.h"
#include "vault/binding.h"
#include "vault/errors.h"
#include "vault/internal.h"
#include "vault/labels.h"

namespace bk::vault {
namespace {

using encoding::Base64;

// The sign-in box's plaintext. Every text here is key material and is wiped once read.
struct PrivateKeysDocument {
  // Starts at 0, which is not an accepted version, so a value that was never set cannot pass for
  // version 1.
  int64_t V = 0;
  std::string EncryptionPrivateKey;
  std::string EncryptionPublicKey;
  std::string SigningPrivateKey;
  std::string SigningPublicKey;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"v", &PrivateKeysDocument::V},
                      json::Field{"encryptionPrivateKey", &PrivateKeysDocument::EncryptionPrivateKey},
                      json::Field{"encryptionPublicKey", &PrivateKeysDocument::EncryptionPublicKey},
                      json::Field{"signingPrivateKey", &PrivateKeysDocument::SigningPrivateKey},
                      json::Field{"signingPublicKey", &PrivateKeysDocument::SigningPublicKey}};
  }

  // Runs on every return path of unlockWithPrivateKeys, early failures included. Only the two
  // private texts are wiped; the others are public keys.
  ~PrivateKeysDocument() {
    wipe(EncryptionPrivateKey);
    wipe(SigningPrivateKey);
  }
};

// Standard padded base64 straight into a wiped buffer.
std::optional<SecretBytes> decodeSecret(std::string_view text) {
  const std::optional<size_t> size = encoding::base64DecodedSize(text, Base64::kStandard);
  if (!size) return std::nullopt;
  // The size is worked out first so that the decoder can write into this buffer; decodeBase64
  // would put the secret in a plain vector.
  SecretBytes out(*size);
  if (!encoding::decodeBase64Into(text, Base64::kStandard, out.span())) return std::nullopt;
  return out;
}

// The message a key-binding signature covers: the "key-binding" binding, NUL, the X25519 key.
std::vector<uint8_t> keyBindingMessage(std::span<const uint8_t> encryption_public_key) {
  const std::string binding = makeBinding(label::kKeyBinding);
  std::vector<uint8_t> message(binding.begin(), binding.end());
  message.push_back(0);
  message.insert(message.end(), encryption_public_key.begin(), encryption_public_key.end());
  return message;
}

}  // namespace

Result<Vault> unlockWithPrivateKeys(std::string_view user_id, std::span<const uint8_t> private_keys,
                                    const AccountPublicKeys& keys) {
  PrivateKeysDocument doc;
  const std::string_view text(reinterpret_cast<const char*>(private_keys.data()), private_keys.size());
  if (!json::decode(text, doc) || doc.V != 1) return serverKeysDoNotMatch();

  // Text comparison on purpose: another spelling of the same bytes is another document.
  if (doc.EncryptionPublicKey != keys.PublicKey || doc.SigningPublicKey != keys.SigningPublicKey) {
    return serverKeysDoNotMatch();
  }

  std::optional<SecretBytes> encryption_der = decodeSecret(doc.EncryptionPrivateKey);
  std::optional<SecretBytes> signing_der = decodeSecret(doc.SigningPrivateKey);
  if (!encryption_der || !signing_der) return serverKeysDoNotMatch();

  PrivateKey encryption = parsePkcs8(*encryption_der);
  PrivateKey signing = parsePkcs8(*signing_der);
  if (!encryption || !signing || !isX25519(encryption.get()) || !isEd25519(signing.get())) {
    return serverKeysDoNotMatch();
  }

  // The text comparison above only shows what the document claims. Deriving the public key proves
  // that the private key really belongs to the account's published one.
  const PublicKeyBytes encryption_public = x25519PublicKey(encryption.get());
  if (encoding::encodeBase64(encryption_public, Base64::kStandard) != keys.PublicKey)
    return serverKeysDoNotMatch();

  const PublicKeyBytes signing_public = ed25519PublicKey(signing.get());
  if (encoding::encodeBase64(signing_public, Base64::kStandard) != keys.SigningPublicKey)
    return serverKeysDoNotMatch();

  const std::optional<std::vector<uint8_t>> signature =
      encoding::decodeBase64(keys.KeyBindingSignature, Base64::kStandard);
  // The signature is checked with the signing key just proven, and covers the encryption key,
  // which ties the two key pairs together.
  if (!signature ||
      !crypto::ed25519Verify(signing_public, keyBindingMessage(encryption_public), *signature)) {
    return serverKeysDoNotMatch();
  }

  Vault vault;
  vault.UserID = std::string(user_id);
  vault.EncryptionKey = std::move(encryption);
  // The signing key is laid out as the 32-byte seed and then the 32-byte public key, 64 bytes in
  // all.
  const SecretBytes seed = rawPrivateKey(signing.get());
  vault.SigningKey = SecretBytes(seed.size() + signing_public.size());
  std::copy(seed.data(), seed.data() + seed.size(), vault.SigningKey.data());
  std::copy(signing_public.begin(), signing_public.end(), vault.SigningKey.data() + seed.size());
  return vault;
}

Result<PublicKeyBytes> signer(const Identity& identity) {
  PublicKeyBytes key;
  if (!encoding::decodeBase64Into(identity.SigningPublicKey, Base64::kStandard, key)) {
    // The same error as for a bad signature, so callers of verifiedOpen see no difference between
    // the two.
    return signatureVerificationFailed();
  }
  return key;
}

Result<std::string> fingerprint(std::string_view signing_public_key) {
  PublicKeyBytes key;
  if (!encoding::decodeBase64Into(signing_public_key, Base64::kStandard, key)) return invalidSigningKey();
  // No NUL between the label and the key here, unlike the key-binding message.
  std::string message = makeBinding(label::kFingerprint);
  message.append(reinterpret_cast<const char*>(key.data()), key.size());
  const Digest digest = crypto::sha256(asBytes(message));
  // 20 bytes are 160 bits, exactly 32 letters with none left over. Eight groups of four and seven
  // dashes make the 39 characters reserved below.
  const std::string letters = base32(std::span(digest).first(20));
  std::string out;
  out.reserve(39);
  for (size_t i = 0; i < letters.size(); i += 4) {
    if (i > 0) out.push_back('-');
    out.append(letters, i, 4);
  }
  return out;
}

std::string base32(std::span<const uint8_t> bytes) {
  std::string out;
  // Rounds up to whole characters: 20 bytes give 164 / 5 = 32, and one byte gives 12 / 5 = 2.
  out.reserve((bytes.size() * 8 + 4) / 5);
  uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t b : bytes) {
    // At most four bits are pending when a byte is added, so 12 bits are enough. Used bits stay in
    // the buffer and shift out at the top; the mask with 31 hides them.
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kAlphabet32[(buffer >> bits) & 31]);
    }
  }
  // Leftover bits are filled with zeros on the right. The byte 0xFF first gives 31, '9', then its
  // last three bits become 11100, which is 28, '6', so the result is "96".
  if (bits > 0) out.push_back(kAlphabet32[(buffer << (5 - bits)) & 31]);
  return out;
}

}  // namespace bk::vault
