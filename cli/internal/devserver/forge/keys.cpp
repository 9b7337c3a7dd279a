#include <gcrypt.h>

#include <algorithm>

#include "devserver/forge/forge.h"
#include "encoding/base64.h"
#include "vault/binding.h"
#include "vault/errors.h"
#include "vault/labels.h"

namespace bk::devserver {
namespace {

// A key of either curve is 32 random bytes (an X25519 scalar is clamped where it is used).
SecretBytes randomKeyBytes() {
  SecretBytes raw(32);
  vault::randomBytes(raw.span());
  return raw;
}

// The fixed PKCS#8 layout of RFC 8410's examples, which is what every encoder writes for these
// curves: version 0, the algorithm without parameters, the key as an OCTET STRING in an OCTET STRING.
SecretBytes curvePkcs8(uint8_t algorithm, std::span<const uint8_t> raw) {
  const uint8_t prefix[] = {0x30, 0x2e, 0x02, 0x01,      0x00, 0x30, 0x05, 0x06,
                            0x03, 0x2b, 0x65, algorithm, 0x04, 0x22, 0x04, 0x20};
  SecretBytes der(sizeof(prefix) + raw.size());
  std::copy(std::begin(prefix), std::end(prefix), der.data());
  std::copy(raw.begin(), raw.end(), der.data() + sizeof(prefix));
  return der;
}

struct Sexp {
  gcry_sexp_t value = nullptr;
  ~Sexp() { gcry_sexp_release(value); }
};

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

PrivateKey newX25519Key() { return vault::x25519PrivateKey(randomKeyBytes()); }
PrivateKey newEd25519Key() { return crypto::ed25519PrivateKey(randomKeyBytes()); }

PrivateKey ed25519KeyFromSeed(std::span<const uint8_t> seed) { return crypto::ed25519PrivateKey(seed); }

PublicKeyBytes publicKeyOf(const vault::CurveKey* key) {
  if (vault::isEd25519(key)) return vault::ed25519PublicKey(key);
  return vault::x25519PublicKey(key);
}

std::vector<uint8_t> ed25519Sign(const vault::CurveKey* signing_key, std::span<const uint8_t> message) {
  if (!vault::isEd25519(signing_key)) vault::programmingError("devserver: not an Ed25519 key");
  const SecretBytes seed = vault::rawPrivateKey(signing_key);
  const PublicKeyBytes public_key = vault::ed25519PublicKey(signing_key);
  static const uint8_t kEmpty[1] = {0};  // %b wants a pointer even for no bytes
  Sexp key, data, signature;
  gcry_sexp_t r = nullptr, s = nullptr;
  std::vector<uint8_t> out(64);
  size_t r_size = 0, s_size = 0;
  const bool ok =
      gcry_sexp_build(&key.value, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(q %b)(d %b)))", 32,
                      public_key.data(), 32, seed.data()) == 0 &&
      gcry_sexp_build(&data.value, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(message.size()), message.empty() ? kEmpty : message.data()) == 0 &&
      gcry_pk_sign(&signature.value, data.value, key.value) == 0 &&
      (r = gcry_sexp_find_token(signature.value, "r", 0)) != nullptr &&
      (s = gcry_sexp_find_token(signature.value, "s", 0)) != nullptr;
  const void* r_bytes = ok ? gcry_sexp_nth_data(r, 1, &r_size) : nullptr;
  const void* s_bytes = ok ? gcry_sexp_nth_data(s, 1, &s_size) : nullptr;
  if (r_bytes == nullptr || s_bytes == nullptr || r_size != 32 || s_size != 32) {
    vault::programmingError("devserver: Ed25519 signing failed");
  }
  std::copy_n(static_cast<const uint8_t*>(r_bytes), 32, out.data());
  std::copy_n(static_cast<const uint8_t*>(s_bytes), 32, out.data() + 32);
  gcry_sexp_release(r);
  gcry_sexp_release(s);
  return out;
}

SecretBytes pkcs8(const vault::CurveKey* key) {
  if (vault::isX25519(key)) return curvePkcs8(0x6e, vault::rawPrivateKey(key));
  if (vault::isEd25519(key)) return curvePkcs8(0x70, vault::rawPrivateKey(key));
  vault::programmingError("devserver: PKCS#8 encoding of an unknown key");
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
