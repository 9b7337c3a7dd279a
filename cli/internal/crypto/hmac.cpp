#include "crypto/hmac.h"

#include <gcrypt.h>

#include <algorithm>

#include "crypto/library.h"

namespace bk::crypto {
namespace {

// One HMAC state per thread (the stand-in service seals from several), in locked memory since it
// holds the key; each use sets the key, which resets it. Opening one costs more than the MAC of a
// short message.
gcry_mac_hd_t hmacState() {
  struct Holder {
    gcry_mac_hd_t handle = nullptr;
    Holder() {
      ensureLibrary();
      if (gcry_mac_open(&handle, GCRY_MAC_HMAC_SHA256, GCRY_MAC_FLAG_SECURE, nullptr) != 0)
        fail("crypto: HMAC failed");
    }
    ~Holder() { gcry_mac_close(handle); }
  };
  thread_local Holder holder;
  return holder.handle;
}

// HMAC over the concatenation of `parts`, into `out` (32 bytes).
void hmacInto(std::span<const uint8_t> key, std::initializer_list<std::span<const uint8_t>> parts,
              uint8_t* out) {
  gcry_mac_hd_t h = hmacState();
  // libgcrypt refuses an empty key; HMAC pads every key to the block size with zeros, so one zero
  // byte is the same key.
  static const uint8_t kZero[1] = {0};
  if (key.empty()) key = kZero;
  bool ok = gcry_mac_setkey(h, key.data(), key.size()) == 0;
  for (std::span<const uint8_t> part : parts) {
    if (ok && !part.empty()) ok = gcry_mac_write(h, part.data(), part.size()) == 0;
  }
  size_t length = 32;
  if (!ok || gcry_mac_read(h, out, &length) != 0 || length != 32) fail("crypto: HMAC failed");
}

constexpr size_t kMostOutput = 255 * 32;

}  // namespace

Digest hmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message) {
  Digest out;
  hmacInto(key, {message}, out.data());
  return out;
}

SecretBytes hkdfExtract(std::span<const uint8_t> salt, std::span<const uint8_t> ikm) {
  SecretBytes prk(32);
  hmacInto(salt, {ikm}, prk.data());  // an empty salt is the zero key, as the RFC asks
  return prk;
}

std::optional<SecretBytes> hkdfExpand(std::span<const uint8_t> prk, std::span<const uint8_t> info,
                                      size_t size) {
  if (size == 0 || size > kMostOutput) return std::nullopt;
  SecretBytes out(size);
  SecretBytes block(32);  // T(i) = HMAC(PRK, T(i-1) | info | i)
  for (size_t done = 0, i = 1; done < size; ++i) {
    const uint8_t counter[1] = {static_cast<uint8_t>(i)};
    const std::span<const uint8_t> previous = i == 1 ? std::span<const uint8_t>() : block.span();
    hmacInto(prk, {previous, info, counter}, block.data());
    const size_t n = std::min<size_t>(32, size - done);
    std::copy_n(block.data(), n, out.data() + done);
    done += n;
  }
  return out;
}

std::optional<SecretBytes> hkdfSha256(std::span<const uint8_t> ikm, std::span<const uint8_t> salt,
                                      std::span<const uint8_t> info, size_t size) {
  if (size == 0 || size > kMostOutput) return std::nullopt;
  return hkdfExpand(hkdfExtract(salt, ikm), info, size);
}

}  // namespace bk::crypto
