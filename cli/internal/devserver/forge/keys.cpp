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
  if (!key) vault::ProgrammingError("devserver: key generation failed");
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
    vault::Wipe(EncryptionPrivateKey);
    vault::Wipe(SigningPrivateKey);
  }
};

}  // namespace

PrivateKey NewX25519Key() { return generate("X25519"); }
PrivateKey NewEd25519Key() { return generate("ED25519"); }

PrivateKey Ed25519KeyFromSeed(std::span<const uint8_t> seed) {
  if (seed.size() != 32) return nullptr;
  return PrivateKey(EVP_PKEY_new_raw_private_key_ex(nullptr, "ED25519", nullptr, seed.data(), seed.size()));
}

PublicKeyBytes PublicKeyOf(const EVP_PKEY* key) {
  if (vault::IsEd25519(key)) return vault::Ed25519PublicKey(key);
  return vault::X25519PublicKey(key);
}

std::vector<uint8_t> Ed25519Sign(const EVP_PKEY* signing_key, std::span<const uint8_t> message) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::vector<uint8_t> signature(64);
  size_t len = signature.size();
  static const uint8_t kEmpty[1] = {0};
  if (!ctx || !vault::IsEd25519(signing_key) ||
      EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, const_cast<EVP_PKEY*>(signing_key),
                            nullptr) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &len, message.empty() ? kEmpty : message.data(),
                     message.size()) != 1 ||
      len != signature.size()) {
    vault::ProgrammingError("devserver: Ed25519 signing failed");
  }
  return signature;
}

SecretBytes Pkcs8(const EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  if (info == nullptr) vault::ProgrammingError("devserver: PKCS#8 encoding failed");
  const int len = i2d_PKCS8_PRIV_KEY_INFO(info, nullptr);
  SecretBytes der(len > 0 ? size_t(len) : 0);
  unsigned char* p = der.data();
  const bool ok = len > 0 && i2d_PKCS8_PRIV_KEY_INFO(info, &p) == len;
  PKCS8_PRIV_KEY_INFO_free(info);
  if (!ok) vault::ProgrammingError("devserver: PKCS#8 encoding failed");
  return der;
}

std::string Base64(std::span<const uint8_t> bytes) {
  return encoding::EncodeBase64(bytes, encoding::Base64::kStandard);
}

UserKeys NewUserKeys() { return {NewX25519Key(), NewEd25519Key()}; }

vault::Identity IdentityOf(std::string_view user_id, const UserKeys& keys) {
  const PublicKeyBytes encryption = PublicKeyOf(keys.Encryption.get());
  const PublicKeyBytes signing = PublicKeyOf(keys.Signing.get());
  std::string message = vault::Binding(vault::label::kKeyBinding);
  message.push_back('\0');
  message.append(encryption.begin(), encryption.end());
  return {std::string(user_id), Base64(encryption), Base64(signing),
          Base64(Ed25519Sign(keys.Signing.get(), vault::AsBytes(message)))};
}

std::string PrivateKeysDocument(const UserKeys& keys) {
  PrivateKeysRecord record;
  record.EncryptionPrivateKey = Base64(Pkcs8(keys.Encryption.get()));
  record.EncryptionPublicKey = Base64(PublicKeyOf(keys.Encryption.get()));
  record.SigningPrivateKey = Base64(Pkcs8(keys.Signing.get()));
  record.SigningPublicKey = Base64(PublicKeyOf(keys.Signing.get()));
  return json::Encode(record);
}

SecretBytes NewSymmetricKey() {
  SecretBytes key(vault::kKeySize);
  vault::RandomBytes(key.span());
  return key;
}

}  // namespace bk::devserver
