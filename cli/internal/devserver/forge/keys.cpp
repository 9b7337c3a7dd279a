#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "devserver/forge/forge.h"
#include "encoding/base64.h"
#include "vault/binding.h"
#include "vault/errors.h"
#include "vault/labels.h"

namespace bk::devserver {
namespace {

PrivateKey generate(const char* algorithm) {
  PrivateKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm));
  if (!key) vault::programmingError("devserver: key generation failed");
  return key;
}

struct PrivateKeysRecord {
  int64_t V = 1;
  std::string EncryptionPrivateKey;
  std::string EncryptionPublicKey;
  std::string SigningPrivateKey;
  std::string SigningPublicKey;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"v", &PrivateKeysRecord::V},
                      json::Field{"encryptionPrivateKey", &PrivateKeysRecord::EncryptionPrivateKey},
                      json::Field{"encryptionPublicKey", &PrivateKeysRecord::EncryptionPublicKey},
                      json::Field{"signingPrivateKey", &PrivateKeysRecord::SigningPrivateKey},
                      json::Field{"signingPublicKey", &PrivateKeysRecord::SigningPublicKey}};
  }

  ~PrivateKeysRecord() {
    vault::wipe(EncryptionPrivateKey);
    vault::wipe(SigningPrivateKey);
  }
};

}  // namespace

PrivateKey newX25519Key() { return generate("X25519"); }
PrivateKey newEd25519Key() { return generate("ED25519"); }

PrivateKey ed25519KeyFromSeed(std::span<const uint8_t> seed) {
  if (seed.size() != 32) return nullptr;
  return PrivateKey(EVP_PKEY_new_raw_private_key_ex(nullptr, "ED25519", nullptr, seed.data(), seed.size()));
}

PublicKeyBytes publicKeyOf(const EVP_PKEY* key) {
  if (vault::isEd25519(key)) return vault::ed25519PublicKey(key);
  return vault::x25519PublicKey(key);
}

std::vector<uint8_t> ed25519Sign(const EVP_PKEY* signing_key, std::span<const uint8_t> message) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::vector<uint8_t> signature(64);
  size_t len = signature.size();
  static const uint8_t kEmpty[1] = {0};
  if (!ctx || !vault::isEd25519(signing_key) ||
      EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, const_cast<EVP_PKEY*>(signing_key),
                            nullptr) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &len, message.empty() ? kEmpty : message.data(),
                     message.size()) != 1 ||
      len != signature.size()) {
    vault::programmingError("devserver: Ed25519 signing failed");
  }
  return signature;
}

SecretBytes pkcs8(const EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  if (info == nullptr) vault::programmingError("devserver: PKCS#8 encoding failed");
  const int len = i2d_PKCS8_PRIV_KEY_INFO(info, nullptr);
  SecretBytes der(len > 0 ? size_t(len) : 0);
  unsigned char* p = der.data();
  const bool ok = len > 0 && i2d_PKCS8_PRIV_KEY_INFO(info, &p) == len;
  PKCS8_PRIV_KEY_INFO_free(info);
  if (!ok) vault::programmingError("devserver: PKCS#8 encoding failed");
  return der;
}

std::string Base64(std::span<const uint8_t> bytes) {
  return encoding::encodeBase64(bytes, encoding::Base64::kStandard);
}

UserKeys newUserKeys() { return {newX25519Key(), newEd25519Key()}; }

vault::Identity identityOf(std::string_view user_id, const UserKeys& keys) {
  const PublicKeyBytes encryption = publicKeyOf(keys.Encryption.get());
  const PublicKeyBytes signing = publicKeyOf(keys.Signing.get());
  std::string message = vault::makeBinding(vault::label::kKeyBinding);
  message.push_back('\0');
  message.append(encryption.begin(), encryption.end());
  return {std::string(user_id), Base64(encryption), Base64(signing),
          Base64(ed25519Sign(keys.Signing.get(), vault::asBytes(message)))};
}

std::string PrivateKeysDocument(const UserKeys& keys) {
  PrivateKeysRecord record;
  record.EncryptionPrivateKey = Base64(pkcs8(keys.Encryption.get()));
  record.EncryptionPublicKey = Base64(publicKeyOf(keys.Encryption.get()));
  record.SigningPrivateKey = Base64(pkcs8(keys.Signing.get()));
  record.SigningPublicKey = Base64(publicKeyOf(keys.Signing.get()));
  return json::encode(record);
}

SecretBytes newSymmetricKey() {
  SecretBytes key(vault::kKeySize);
  vault::randomBytes(key.span());
  return key;
}

}  // namespace bk::devserver
