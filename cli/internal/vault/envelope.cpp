/*
 * Encrypts and decrypts base64 envelopes with AES-GCM. The decoded bytes are a version byte, the
 * nonce, then the ciphertext with its tag. The version and the caller's binding are authenticated
 * but the binding is not stored, so decrypt() needs the same binding as encrypt(). An EnvelopeKey
 * reuses its buffers between calls, so one object must not serve two threads at once.
 */
#include "vault/envelope.h"

#include <cstring>
#include <vector>

#include "encoding/base64.h"
#include "vault/errors.h"

namespace bk::vault {
namespace {

using encoding::Base64;

// The associated data: the version byte, then the binding. Built in `buffer`, which callers keep
// from one envelope to the next.
std::span<const uint8_t> associatedData(std::string_view binding, std::vector<uint8_t>& buffer) {
  buffer.resize(1 + binding.size());
  buffer[0] = kEnvelopeVersion;
  std::memcpy(buffer.data() + 1, binding.data(), binding.size());
  return buffer;
}

}  // namespace

// gcm_ must be declared before usable_, because members are initialised in declaration order.
EnvelopeKey::EnvelopeKey(std::span<const uint8_t> key) : usable_(gcm_.setKey(key)) {}

bool EnvelopeKey::setKey(std::span<const uint8_t> key) {
  usable_ = gcm_.setKey(key);
  return usable_;
}

std::string EnvelopeKey::encrypt(std::span<const uint8_t> plaintext, std::string_view binding) {
  if (!usable_) programmingError("vault: envelope key is not 32 bytes");
  std::vector<uint8_t> out(kMinEnvelopeSize + plaintext.size());
  out[0] = kEnvelopeVersion;
  const std::span<uint8_t> nonce(out.data() + 1, AesGcm::kNonceSize);
  // Each envelope needs a fresh nonce, since repeating one under the same key breaks GCM.
  randomBytes(nonce);
  gcm_.seal(nonce, associatedData(binding, aad_), plaintext, std::span(out).subspan(1 + AesGcm::kNonceSize));
  return encoding::encodeBase64(out, Base64::kStandard);
}

Result<SecretBytes> EnvelopeKey::decrypt(std::string_view envelope, std::string_view binding) {
  const std::optional<size_t> size = encoding::base64DecodedSize(envelope, Base64::kStandard);
  // The minimum size guarantees that raw_[0] exists and that the subtraction for the plaintext
  // size cannot wrap. Every failure here returns the same error, whatever its cause.
  if (!usable_ || !size || *size < kMinEnvelopeSize) return decryptionFailed();
  raw_.resize(*size);
  if (!encoding::decodeBase64Into(envelope, Base64::kStandard, raw_) || raw_[0] != kEnvelopeVersion) {
    return decryptionFailed();
  }
  const std::span<const uint8_t> bytes(raw_);
  SecretBytes plaintext(bytes.size() - kMinEnvelopeSize);
  if (!gcm_.open(bytes.subspan(1, AesGcm::kNonceSize), associatedData(binding, aad_),
                 bytes.subspan(1 + AesGcm::kNonceSize), plaintext.span())) {
    return decryptionFailed();
  }
  return plaintext;
}

std::string encrypt(std::span<const uint8_t> key, std::span<const uint8_t> plaintext,
                    std::string_view binding) {
  return EnvelopeKey(key).encrypt(plaintext, binding);
}

Result<SecretBytes> decrypt(std::span<const uint8_t> key, std::string_view envelope,
                            std::string_view binding) {
  return EnvelopeKey(key).decrypt(envelope, binding);
}

}  // namespace bk::vault
