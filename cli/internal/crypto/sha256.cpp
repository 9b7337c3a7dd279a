#include "crypto/sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace bk::crypto {
namespace {

// libcrypto failing on a digest is not something any input can cause.
[[noreturn]] void fail(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

// Fetching on every call would cost a method-store lookup.
const EVP_MD* algorithm() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) fail("crypto: SHA-256 is not available");
  return md;
}

}  // namespace

Digest sha256(std::span<const uint8_t> data) {
  // OpenSSL refuses a null pointer even for no bytes.
  static const uint8_t kEmpty[1] = {0};
  Digest out;
  unsigned int len = 0;
  if (EVP_Digest(data.empty() ? kEmpty : data.data(), data.size(), out.data(), &len, algorithm(), nullptr) !=
          1 ||
      len != out.size()) {
    fail("crypto: SHA-256 failed");
  }
  return out;
}

Digest sha256(std::string_view data) {
  return sha256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

}  // namespace bk::crypto
