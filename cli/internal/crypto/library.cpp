#include "crypto/library.h"

#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>

namespace bk::crypto {
namespace {

bool start() {
  if (gcry_check_version(GCRYPT_VERSION) == nullptr)
    fail("crypto: libgcrypt is older than the one built against");
  // A small locked pool for the cipher and MAC states that hold keys; it grows when needed. Where
  // memory cannot be locked (a low RLIMIT_MEMLOCK) it still works, and the warning would only
  // alarm users about something they cannot change.
  gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
  gcry_control(GCRYCTL_INIT_SECMEM, 32768, 0);
  gcry_control(GCRYCTL_AUTO_EXPAND_SECMEM, 32768, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  return true;
}

}  // namespace

void ensureLibrary() {
  static const bool started = start();
  (void)started;
}

void fail(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

}  // namespace bk::crypto
