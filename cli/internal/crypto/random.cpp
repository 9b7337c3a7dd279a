#include "crypto/random.h"

#include <gcrypt.h>

#include "crypto/library.h"

namespace bk::crypto {

void randomBytes(std::span<uint8_t> out) {
  if (out.empty()) return;
  ensureLibrary();
  gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);  // stops the program itself on failure
}

}  // namespace bk::crypto
