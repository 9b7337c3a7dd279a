/*
 * Hashes a whole buffer in one libgcrypt call; the text overload passes its characters on as
 * bytes, so both agree on equal content.
 */
#include "crypto/sha256.h"

#include <gcrypt.h>

#include "crypto/library.h"

namespace bk::crypto {

Digest sha256(std::span<const uint8_t> data) {
  ensureLibrary();
  Digest out;
  gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), data.data(), data.size());
  return out;
}

Digest sha256(std::string_view data) {
  return sha256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

}  // namespace bk::crypto
