// AES-256-GCM with 12-byte nonces and 16-byte tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct gcry_cipher_handle;

namespace bk::crypto {

// One key's cipher state, kept so that many messages under the same key cost only the cipher work;
// held in locked memory and wiped when closed. Not for use by two threads at once.
class AesGcm {
 public:
  static constexpr size_t kKeySize = 32;
  static constexpr size_t kNonceSize = 12;
  static constexpr size_t kTagSize = 16;

  AesGcm();
  AesGcm(AesGcm&&) noexcept;
  AesGcm& operator=(AesGcm&&) noexcept;
  ~AesGcm();

  // False (and unkeyed) unless the key is exactly 32 bytes: never AES-128 or AES-192.
  bool setKey(std::span<const uint8_t> key);

  // Writes ciphertext then tag into `out` (plaintext.size() + 16 bytes).
  void seal(std::span<const uint8_t> nonce, std::span<const uint8_t> aad, std::span<const uint8_t> plaintext,
            std::span<uint8_t> out);
  // `out` is sealed.size() - 16 bytes; on failure it holds nothing usable and the caller drops it.
  bool open(std::span<const uint8_t> nonce, std::span<const uint8_t> aad, std::span<const uint8_t> sealed,
            std::span<uint8_t> out);

 private:
  gcry_cipher_handle* handle_ = nullptr;
  bool keyed_ = false;
};

}  // namespace bk::crypto
