// A byte buffer for key material: overwritten with zeros when it dies or is replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace bk::crypto {

class SecretBytes {
 public:
  SecretBytes() = default;
  // `size` zero bytes.
  explicit SecretBytes(size_t size);
  explicit SecretBytes(std::span<const uint8_t> bytes);
  SecretBytes(const SecretBytes& other);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<uint8_t> span() { return {data_.get(), size_}; }
  std::span<const uint8_t> span() const { return {data_.get(), size_}; }
  operator std::span<const uint8_t>() const { return span(); }

  // Keeps the first `size` bytes (no more than there are) and wipes the rest.
  void truncate(size_t size);

  // Constant-time in the contents; the lengths are not secret.
  friend bool operator==(const SecretBytes& a, const SecretBytes& b);

 private:
  void wipe();

  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

// Overwrites a string's characters with zeros (for texts that held key material).
void wipe(std::string& text);

// Overwrites `size` bytes with zeros in a way the compiler keeps.
void wipeMemory(void* data, size_t size);

// Constant-time equality of two byte strings of public length.
bool constantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b);

// The bytes of a text (binding strings, JSON documents, base64 texts).
inline std::span<const uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace bk::crypto
