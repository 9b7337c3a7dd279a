/*
 * Seals and opens messages through one libgcrypt cipher handle. After setKey succeeds, each
 * message sets its nonce, feeds the associated data, marks the end, runs the cipher and then
 * writes or checks the tag. Misuse makes seal call fail, while open returns false.
 */
#include "crypto/aes_gcm.h"

#include <gcrypt.h>

#include <utility>

#include "crypto/library.h"

namespace bk::crypto {

AesGcm::AesGcm() {
  // Must come first: GCRY_CIPHER_SECURE needs the library's secure memory.
  ensureLibrary();
  if (gcry_cipher_open(&handle_, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, GCRY_CIPHER_SECURE) != 0)
    fail("crypto: AES-GCM is not available");
}

// The source is left unkeyed with a null handle, so its seal and open stop at the keyed_ check.
AesGcm::AesGcm(AesGcm&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), keyed_(std::exchange(other.keyed_, false)) {}

AesGcm& AesGcm::operator=(AesGcm&& other) noexcept {
  // Without this test a self-move would close the handle it is about to keep.
  if (this != &other) {
    gcry_cipher_close(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    keyed_ = std::exchange(other.keyed_, false);
  }
  return *this;
}

AesGcm::~AesGcm() { gcry_cipher_close(handle_); }  // wipes the expanded key; null is allowed

bool AesGcm::setKey(std::span<const uint8_t> key) {
  // Cleared first, so that a refused key does not leave the previous one in use.
  keyed_ = false;
  if (key.size() != kKeySize) return false;
  if (gcry_cipher_setkey(handle_, key.data(), key.size()) != 0) fail("crypto: AES-GCM failed");
  keyed_ = true;
  return true;
}

void AesGcm::seal(std::span<const uint8_t> nonce, std::span<const uint8_t> aad,
                  std::span<const uint8_t> plaintext, std::span<uint8_t> out) {
  if (!keyed_ || nonce.size() != kNonceSize || out.size() != plaintext.size() + kTagSize) {
    fail("crypto: AES-GCM used without a key or with wrong sizes");
  }
  // The nonce starts a new message: it resets the counter, the associated data and the tag.
  bool ok = gcry_cipher_setiv(handle_, nonce.data(), nonce.size()) == 0;
  if (ok && !aad.empty()) ok = gcry_cipher_authenticate(handle_, aad.data(), aad.size()) == 0;
  // Marks the next cipher call as the last of the message, so it has to precede the encryption.
  if (ok) ok = gcry_cipher_final(handle_) == 0;
  if (ok && !plaintext.empty()) {
    ok = gcry_cipher_encrypt(handle_, out.data(), plaintext.size(), plaintext.data(), plaintext.size()) == 0;
  }
  if (ok) ok = gcry_cipher_gettag(handle_, out.data() + plaintext.size(), kTagSize) == 0;
  if (!ok) fail("crypto: AES-GCM failed");
}

bool AesGcm::open(std::span<const uint8_t> nonce, std::span<const uint8_t> aad,
                  std::span<const uint8_t> sealed, std::span<uint8_t> out) {
  // The minimum length is tested before the subtraction, which would wrap for a 10-byte input.
  // Exactly 16 bytes is an empty message with its tag.
  if (!keyed_ || nonce.size() != kNonceSize || sealed.size() < kTagSize ||
      out.size() != sealed.size() - kTagSize) {
    return false;
  }
  const size_t n = sealed.size() - kTagSize;
  bool ok = gcry_cipher_setiv(handle_, nonce.data(), nonce.size()) == 0;
  if (ok && !aad.empty()) ok = gcry_cipher_authenticate(handle_, aad.data(), aad.size()) == 0;
  if (ok) ok = gcry_cipher_final(handle_) == 0;
  // Fills out before the tag is checked, so the bytes count only if this method returns true.
  if (ok && n > 0) ok = gcry_cipher_decrypt(handle_, out.data(), n, sealed.data(), n) == 0;
  // Compares in constant time; GPG_ERR_CHECKSUM on a mismatch.
  if (ok) ok = gcry_cipher_checktag(handle_, sealed.data() + n, kTagSize) == 0;
  return ok;
}

}  // namespace bk::crypto
