// Symmetric envelopes (version 1): 0x01, a fresh 12-byte nonce, AES-256-GCM ciphertext and tag,
// as standard padded base64. The associated data is 0x01 followed by the binding string.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "vault/primitives.h"
#include "vault/secret_bytes.h"

namespace bk::vault {

inline constexpr uint8_t kEnvelopeVersion = 0x01;
inline constexpr size_t kMinEnvelopeSize = 1 + AesGcm::kNonceSize + AesGcm::kTagSize;  // 29

// `key` must be 32 bytes; anything else stops the program.
std::string encrypt(std::span<const uint8_t> key, std::span<const uint8_t> plaintext,
                    std::string_view binding);

// The plaintext, or "vault: decryption failed" for every problem with the key, text or binding.
Result<SecretBytes> decrypt(std::span<const uint8_t> key, std::string_view envelope,
                            std::string_view binding);

// Encrypt and Decrypt under one key that is used for many envelopes: the key is expanded once.
class EnvelopeKey {
 public:
  // Unusable (every Decrypt fails) unless `key` is 32 bytes.
  explicit EnvelopeKey(std::span<const uint8_t> key);

  // Replaces the key, reusing the cipher context; false (and unusable) unless 32 bytes.
  bool setKey(std::span<const uint8_t> key);

  std::string encrypt(std::span<const uint8_t> plaintext, std::string_view binding);
  Result<SecretBytes> decrypt(std::string_view envelope, std::string_view binding);

 private:
  AesGcm gcm_;
  bool usable_;
  // Reused from one envelope to the next; neither holds anything secret.
  std::vector<uint8_t> aad_;
  std::vector<uint8_t> raw_;
};

}  // namespace bk::vault
