#include <gcrypt.h>

#include <algorithm>
#include <initializer_list>
#include <new>

#include "crypto/edwards.h"
#include "crypto/secret_bytes.h"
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

// RFC 8032, section 5.1.6, on the group arithmetic the client verifies with. Not gcry_pk_sign: its
// S-expressions fail on messages from about 64 KiB (at 65,533 bytes it returned success with a
// signature that does not verify), and release manifests may be 1 MiB.
std::vector<uint8_t> ed25519Sign(const vault::CurveKey* signing_key, std::span<const uint8_t> message) {
  if (!vault::isEd25519(signing_key)) vault::programmingError("devserver: not an Ed25519 key");
  const SecretBytes seed = vault::rawPrivateKey(signing_key);
  const PublicKeyBytes public_key = vault::ed25519PublicKey(signing_key);
  const crypto::edwards::Group group;
  const gcry_mpi_t order = group.order();

  // The scalar a and the nonce r are secret: their bytes and MPIs stay in locked memory.
  gcry_md_hd_t md = nullptr;
  if (gcry_md_open(&md, GCRY_MD_SHA512, GCRY_MD_FLAG_SECURE) != 0)
    vault::programmingError("devserver: no SHA-512");
  auto digest = [&](std::initializer_list<std::span<const uint8_t>> parts) {
    gcry_md_reset(md);
    for (auto part : parts) {
      if (!part.empty()) gcry_md_write(md, part.data(), part.size());
    }
    return std::span<const uint8_t>(gcry_md_read(md, GCRY_MD_SHA512), 64);
  };
  auto* expanded = static_cast<uint8_t*>(gcry_malloc_secure(64));
  if (expanded == nullptr) throw std::bad_alloc();
  std::ranges::copy(digest({seed.span()}), expanded);
  expanded[0] &= 248;
  expanded[31] &= 127;
  expanded[31] |= 64;
  const crypto::edwards::Mpi a = crypto::edwards::littleEndian({expanded, 32});
  const crypto::edwards::Mpi r = crypto::edwards::littleEndian(digest({{expanded + 32, 32}, message}));
  gcry_mpi_mod(r.value, r.value, order);
  const crypto::edwards::Encoded big_r = group.encode(group.multiply(r.value, group.base()).value);
  const crypto::edwards::Mpi k = crypto::edwards::littleEndian(digest({big_r, public_key, message}));
  gcry_mpi_mod(k.value, k.value, order);
  gcry_mpi_mulm(k.value, k.value, a.value, order);
  gcry_mpi_addm(k.value, k.value, r.value, order);  // S = r + k a (mod L)

  std::vector<uint8_t> out(64);
  std::ranges::copy(big_r, out.begin());
  uint8_t s[32];
  size_t written = 0;
  if (gcry_mpi_print(GCRYMPI_FMT_USG, s, sizeof s, &written, k.value) != 0)
    vault::programmingError("devserver: Ed25519 signing failed");
  std::reverse_copy(s, s + written, out.begin() + 32);
  crypto::wipeMemory(expanded, 64);
  gcry_free(expanded);
  gcry_md_close(md);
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
