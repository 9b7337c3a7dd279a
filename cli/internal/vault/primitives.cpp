/*
 * Wraps OpenSSL 3's EVP interface for HMAC-SHA-256, HKDF, AES-256-GCM, random bytes, X25519
 * agreement, raw key export and PKCS#8 parsing. Fetched algorithms stay in function-local statics,
 * and HMAC also reuses one context per thread, so calls share set-up but no message state. An
 * AesGcm object must be given a key with setKey before seal or open. Input that does not parse,
 * agree or authenticate comes back as null, nullopt or false, while seal, the key export functions
 * and failed algorithm fetches report through programmingError.
 */
#include "vault/primitives.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <climits>
#include <utility>

#include "vault/errors.h"

namespace bk::vault {
namespace {

// OpenSSL rejects octet-string parameters whose pointer is null, even when empty.
const uint8_t kEmpty[1] = {0};
// The caller still passes the span's own size, 0 for an empty span, so the placeholder byte never
// counts as input.
const uint8_t* nonNull(std::span<const uint8_t> s) { return s.empty() ? kEmpty : s.data(); }

// Algorithms are fetched once; fetching on every call costs a method-store lookup.
const EVP_CIPHER* aes256gcm() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (cipher == nullptr) programmingError("vault: AES-256-GCM is not available");
  return cipher;
}

OSSL_PARAM digestParam() {
  // The parameter stores a pointer to this text rather than a copy, so the array has to outlive
  // the call. The length 0 below makes OpenSSL measure the string itself.
  static char name[] = "SHA256";
  return OSSL_PARAM_construct_utf8_string(OSSL_ALG_PARAM_DIGEST, name, 0);
}

// One HMAC context per thread, its digest set once; each use only sets the key.
EVP_MAC_CTX* hmacContext() {
  struct Holder {
    EVP_MAC_CTX* ctx;
    ~Holder() { EVP_MAC_CTX_free(ctx); }
  };
  // Being thread-local, the context needs no lock, and Holder's destructor frees it when the
  // thread ends. The algorithm object inside the initializer is shared by the threads.
  thread_local Holder holder{[] {
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    const OSSL_PARAM params[] = {digestParam(), OSSL_PARAM_construct_end()};
    if (ctx == nullptr || EVP_MAC_CTX_set_params(ctx, params) != 1)
      programmingError("vault: HMAC is not available");
    return ctx;
  }()};
  return holder.ctx;
}

const EVP_KDF* hkdfAlgorithm() {
  static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) programmingError("vault: HKDF is not available");
  return kdf;
}

// Runs HKDF in `mode` into `out`. An empty salt is passed as 32 zero bytes, which is the same HMAC
// key (RFC 5869 section 2.2) and spares OpenSSL an empty salt parameter, which it ignores.
bool hkdf(int mode, std::span<const uint8_t> key, std::span<const uint8_t> salt,
          std::span<const uint8_t> info, std::span<uint8_t> out) {
  static const uint8_t kZeroSalt[32] = {};
  if (salt.empty()) salt = kZeroSalt;
  // Entries hold pointers, including one to the local `mode`, so everything they refer to must
  // live until the derive call. Entry 4 starts as a terminator, which ends the list there when
  // there is no info.
  OSSL_PARAM params[] = {
      digestParam(),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(nonNull(key)), key.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_end(),  // the info, when there is one
      OSSL_PARAM_construct_end(),
  };
  // Filling entry 4 leaves entry 5 as the terminator.
  if (!info.empty()) {
    params[4] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<uint8_t*>(info.data()),
                                                  info.size());
  }
  // A fresh context each time: OpenSSL 3.0 can neither duplicate an HKDF context nor safely reuse
  // one (an empty info after a longer one makes it read through a null pointer).
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(
      EVP_KDF_CTX_new(const_cast<EVP_KDF*>(hkdfAlgorithm())), &EVP_KDF_CTX_free);
  if (!ctx) programmingError("vault: out of memory");
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    // Errors left in OpenSSL's per-thread queue could be taken for the failure of a later,
    // unrelated call.
    ERR_clear_error();
    return false;
  }
  return true;
}

PublicKeyBytes rawPublicKey(const EVP_PKEY* key) {
  PublicKeyBytes out;
  // Goes in as the buffer's capacity and comes back as the number of bytes written, hence the
  // second comparison.
  size_t len = out.size();
  if (EVP_PKEY_get_raw_public_key(key, out.data(), &len) != 1 || len != out.size()) {
    programmingError("vault: not a 32-byte public key");
  }
  return out;
}

// OpenSSL's update calls take an int length. With a 32-bit int, 2147483648 bytes would turn
// negative in the cast, so it stops here.
int intSize(size_t n) {
  if (n > INT_MAX) programmingError("vault: message too large");
  return static_cast<int>(n);
}

}  // namespace

void PkeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

Digest hmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message) {
  EVP_MAC_CTX* ctx = hmacContext();
  Digest out;
  size_t len = 0;
  // Initializing with a key starts a new message on the reused context. An empty key must still
  // arrive as a non-null pointer, because null means no new key is being supplied.
  if (EVP_MAC_init(ctx, nonNull(key), key.size(), nullptr) != 1 ||
      EVP_MAC_update(ctx, nonNull(message), message.size()) != 1 ||
      EVP_MAC_final(ctx, out.data(), &len, out.size()) != 1 || len != out.size()) {
    programmingError("vault: HMAC-SHA-256 failed");
  }
  return out;
}

std::optional<SecretBytes> hkdfSha256(std::span<const uint8_t> ikm, std::span<const uint8_t> salt,
                                      std::span<const uint8_t> info, size_t size) {
  // HKDF numbers its output blocks with one byte, so SHA-256 yields at most 255 * 32 = 8160 bytes:
  // 8160 passes, while 0 and 8161 give nullopt.
  if (size == 0 || size > 255 * 32) return std::nullopt;
  SecretBytes out(size);
  if (!hkdf(EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND, ikm, salt, info, out.span())) return std::nullopt;
  return out;
}

// The salt comes first here, the reverse of hkdfSha256; both are byte spans, so the compiler
// cannot catch a swap. The result is one SHA-256 output, 32 bytes.
SecretBytes hkdfExtract(std::span<const uint8_t> salt, std::span<const uint8_t> ikm) {
  SecretBytes prk(32);
  if (!hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, ikm, salt, {}, prk.span()))
    programmingError("vault: HKDF failed");
  return prk;
}

std::optional<SecretBytes> hkdfExpand(std::span<const uint8_t> prk, std::span<const uint8_t> info,
                                      size_t size) {
  if (size == 0 || size > 255 * 32) return std::nullopt;
  SecretBytes out(size);
  // The expand step has no salt, so the empty one passed here does not affect the output.
  if (!hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk, {}, info, out.span())) return std::nullopt;
  return out;
}

void randomBytes(std::span<uint8_t> out) {
  if (out.empty()) return;
  // Carrying on after a failure would let an unfilled buffer pass for a random key or nonce.
  if (RAND_bytes(out.data(), intSize(out.size())) != 1) programmingError("vault: the random source failed");
}

AesGcm::AesGcm() : ctx_(EVP_CIPHER_CTX_new()) {
  if (ctx_ == nullptr) programmingError("vault: out of memory");
}

// The source is left with a null context and unkeyed, so its destructor frees nothing and its seal
// and open refuse to run.
AesGcm::AesGcm(AesGcm&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)), keyed_(std::exchange(other.keyed_, false)) {}

AesGcm& AesGcm::operator=(AesGcm&& other) noexcept {
  // Without this test, a self-move would free the very context it is about to keep.
  if (this != &other) {
    EVP_CIPHER_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
    keyed_ = std::exchange(other.keyed_, false);
  }
  return *this;
}

AesGcm::~AesGcm() { EVP_CIPHER_CTX_free(ctx_); }  // frees the expanded key with a cleanse

bool AesGcm::setKey(std::span<const uint8_t> key) {
  // Cleared before the size check, so a refused key leaves the object unusable instead of still
  // working under the previous key.
  keyed_ = false;
  if (key.size() != kKeySize) return false;
  // The cipher is given only the first time: giving it again would reset the context and throw away
  // the provider state that re-keying reuses.
  const EVP_CIPHER* cipher = EVP_CIPHER_CTX_get0_cipher(ctx_) == nullptr ? aes256gcm() : nullptr;
  // Only the key is set; seal and open each supply their own nonce. GCM runs the block cipher
  // forwards in both directions, so this set-up serves open as well.
  if (EVP_EncryptInit_ex2(ctx_, cipher, key.data(), nullptr, nullptr) != 1)
    programmingError("vault: AES-GCM failed");
  keyed_ = true;
  return true;
}

void AesGcm::seal(std::span<const uint8_t> nonce, std::span<const uint8_t> aad,
                  std::span<const uint8_t> plaintext, std::span<uint8_t> out) {
  if (!keyed_ || nonce.size() != kNonceSize || out.size() != plaintext.size() + kTagSize) {
    programmingError("vault: AES-GCM used without a key or with wrong sizes");
  }
  int len = 0;
  // Null cipher and key keep those already set, so only the nonce changes and a new message
  // begins. Nonces are not recorded here: the caller must never repeat one under the same key, or
  // GCM loses its protection.
  bool ok = EVP_EncryptInit_ex2(ctx_, nullptr, nullptr, nonce.data(), nullptr) == 1;
  // A null output pointer marks the bytes as associated data, which GCM has to take in before the
  // plaintext.
  if (ok && !aad.empty()) ok = EVP_EncryptUpdate(ctx_, nullptr, &len, aad.data(), intSize(aad.size())) == 1;
  int written = 0;
  if (ok && !plaintext.empty()) {
    ok = EVP_EncryptUpdate(ctx_, out.data(), &written, plaintext.data(), intSize(plaintext.size())) == 1;
  }
  // The final call adds no ciphertext in GCM but completes the tag, so it must come before the tag
  // is read. A 5-byte plaintext then has its tag at offset 5.
  if (ok) ok = EVP_EncryptFinal_ex(ctx_, out.data() + written, &len) == 1;
  if (ok) {
    ok = EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + plaintext.size()) == 1;
  }
  if (!ok) programmingError("vault: AES-GCM failed");
}

bool AesGcm::open(std::span<const uint8_t> nonce, std::span<const uint8_t> aad,
                  std::span<const uint8_t> sealed, std::span<uint8_t> out) {
  // Wrong sizes return false, just like a bad tag. The minimum length is tested first because the
  // subtraction on the next line would wrap around for a shorter input.
  if (!keyed_ || nonce.size() != kNonceSize || sealed.size() < kTagSize ||
      out.size() != sealed.size() - kTagSize) {
    return false;
  }
  const size_t n = sealed.size() - kTagSize;
  int len = 0;
  bool ok = EVP_DecryptInit_ex2(ctx_, nullptr, nullptr, nonce.data(), nullptr) == 1;
  if (ok && !aad.empty()) ok = EVP_DecryptUpdate(ctx_, nullptr, &len, aad.data(), intSize(aad.size())) == 1;
  int written = 0;
  // Plaintext reaches `out` before the tag has been checked, so the caller must not use the buffer
  // when the result is false.
  if (ok && n > 0) ok = EVP_DecryptUpdate(ctx_, out.data(), &written, sealed.data(), intSize(n)) == 1;
  if (ok) {
    ok = EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<uint8_t*>(sealed.data() + n)) ==
         1;
  }
  // The expected tag must already be set, since this call compares it and decides whether the
  // message is authentic.
  if (ok) ok = EVP_DecryptFinal_ex(ctx_, out.data() + written, &len) == 1;
  if (!ok) ERR_clear_error();
  return ok;
}

PrivateKey x25519PrivateKey(std::span<const uint8_t> raw) {
  if (raw.size() != 32) return nullptr;
  PrivateKey key(EVP_PKEY_new_raw_private_key_ex(nullptr, "X25519", nullptr, raw.data(), raw.size()));
  if (!key) ERR_clear_error();
  return key;
}

PublicKeyBytes x25519PublicKey(const EVP_PKEY* key) {
  // An Ed25519 public key is also 32 bytes, so the length check in rawPublicKey would not notice
  // the wrong kind of key.
  if (!isX25519(key)) programmingError("vault: not an X25519 key");
  return rawPublicKey(key);
}

PublicKeyBytes ed25519PublicKey(const EVP_PKEY* key) {
  if (!isEd25519(key)) programmingError("vault: not an Ed25519 key");
  return rawPublicKey(key);
}

// Writes the raw curve output, which is not uniformly random and should go through a KDF before
// use as a key. A null private key returns false through isX25519.
bool x25519(const EVP_PKEY* key, std::span<const uint8_t> peer, std::span<uint8_t, 32> shared) {
  if (peer.size() != 32 || !isX25519(key)) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> peer_key(
      EVP_PKEY_new_raw_public_key_ex(nullptr, "X25519", nullptr, peer.data(), peer.size()));
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(key), nullptr), &EVP_PKEY_CTX_free);
  size_t len = shared.size();
  // OpenSSL refuses an all-zero result, as RFC 7748 and RFC 9180 require.
  const bool ok = peer_key && ctx && EVP_PKEY_derive_init(ctx.get()) == 1 &&
                  EVP_PKEY_derive_set_peer_ex(ctx.get(), peer_key.get(), 0) == 1 &&
                  EVP_PKEY_derive(ctx.get(), shared.data(), &len) == 1 && len == shared.size();
  if (!ok) ERR_clear_error();
  return ok;
}

SecretBytes rawPrivateKey(const EVP_PKEY* key) {
  size_t len = 0;
  // With a null buffer the call only reports the length, which then sizes the wiped buffer for the
  // second call.
  if (EVP_PKEY_get_raw_private_key(key, nullptr, &len) != 1) programmingError("vault: not a raw private key");
  SecretBytes out(len);
  if (EVP_PKEY_get_raw_private_key(key, out.data(), &len) != 1 || len != out.size()) {
    programmingError("vault: not a raw private key");
  }
  return out;
}

bool isX25519(const EVP_PKEY* key) { return key != nullptr && EVP_PKEY_is_a(key, "X25519"); }
bool isEd25519(const EVP_PKEY* key) { return key != nullptr && EVP_PKEY_is_a(key, "ED25519"); }

namespace {

// The curve key inside a PKCS#8 structure: an algorithm without parameters (RFC 8410, section 3)
// and an OCTET STRING of the 32 key bytes. Read here rather than through EVP_PKCS82PKEY, whose
// decoder set-up costs more than the rest of a `get`.
PrivateKey curveKey(const PKCS8_PRIV_KEY_INFO* info) {
  // These pointers borrow from `info`, so they are not freed here and `info` must outlive their
  // use.
  const ASN1_OBJECT* algorithm = nullptr;
  const X509_ALGOR* identifier = nullptr;
  const unsigned char* inner = nullptr;
  int inner_size = 0;
  if (PKCS8_pkey_get0(&algorithm, &inner, &inner_size, &identifier, info) != 1) return nullptr;
  int parameter_type = V_ASN1_UNDEF;
  X509_ALGOR_get0(nullptr, &parameter_type, nullptr, identifier);
  // An explicit ASN.1 NULL counts as a parameter too and is refused; the field has to be absent.
  if (parameter_type != V_ASN1_UNDEF) return nullptr;
  const int nid = OBJ_obj2nid(algorithm);
  const char* name = nid == NID_X25519 ? "X25519" : nid == NID_ED25519 ? "ED25519" : nullptr;
  if (name == nullptr) return nullptr;

  // The key is wrapped twice: the outer field's content is itself an encoded OCTET STRING, 2
  // header bytes plus 32 key bytes. Decoding moves the local `inner` pointer forward.
  ASN1_OCTET_STRING* octets = d2i_ASN1_OCTET_STRING(nullptr, &inner, inner_size);
  PrivateKey key;
  if (octets != nullptr && ASN1_STRING_length(octets) == 32) {
    key.reset(EVP_PKEY_new_raw_private_key_ex(nullptr, name, nullptr, ASN1_STRING_get0_data(octets), 32));
  }
  // Wipes this extra copy of the private key, on success and on a wrong length alike; null is
  // accepted.
  ASN1_STRING_clear_free(octets);
  return key;
}

}  // namespace

PrivateKey parsePkcs8(std::span<const uint8_t> der) {
  if (der.empty() || der.size() > LONG_MAX) return nullptr;
  const unsigned char* p = der.data();
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  PrivateKey key;
  // The decoder moves `p` past what it read, so this refuses trailing bytes: a 48-byte key
  // followed by one stray byte leaves `p` at 48 of 49.
  if (info != nullptr && p == der.data() + der.size()) key = curveKey(info);
  PKCS8_PRIV_KEY_INFO_free(info);  // wipes the private key octets
  if (!key) ERR_clear_error();
  return key;
}

}  // namespace bk::vault
