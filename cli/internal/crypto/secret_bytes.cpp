#include "crypto/secret_bytes.h"

#include <cstring>
#include <utility>

namespace bk::crypto {

SecretBytes::SecretBytes(size_t size) : data_(size ? new uint8_t[size]() : nullptr), size_(size) {}

SecretBytes::SecretBytes(std::span<const uint8_t> bytes) : SecretBytes(bytes.size()) {
  if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
}

SecretBytes::SecretBytes(const SecretBytes& other) : SecretBytes(other.span()) {}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) *this = SecretBytes(other);
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::truncate(size_t size) {
  if (size >= size_) return;
  wipeMemory(data_.get() + size, size_ - size);
  size_ = size;
}

void SecretBytes::wipe() {
  // The whole allocation: Truncate may have shortened size_ below it, but it wiped the tail then.
  if (data_) wipeMemory(data_.get(), size_);
  data_.reset();
  size_ = 0;
}

bool operator==(const SecretBytes& a, const SecretBytes& b) { return constantTimeEqual(a, b); }

void wipe(std::string& text) {
  if (!text.empty()) wipeMemory(text.data(), text.size());
  text.clear();
}

bool constantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return false;
  // Every byte is read whatever the earlier ones were: volatile keeps the compiler from stopping at
  // the first difference.
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

void wipeMemory(void* data, size_t size) {
  if (size == 0) return;
  std::memset(data, 0, size);
  // The empty statement claims to read the memory, so the stores are not dropped as dead even
  // right before a free (what explicit_bzero does, on every compiler we build with).
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace bk::crypto
