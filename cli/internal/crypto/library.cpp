#include "crypto/library.h"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace bk::crypto {
namespace {

// libgcrypt's notes go to standard error, where they would mix with the program's own messages.
// Windows machines meet one on every start ("you should run 'diskperf -y'", from the entropy
// gatherer) that users can do nothing about; warnings and errors are still shown.
void logHandler(void*, int level, const char* format, va_list args) {
  if (level == GCRY_LOG_INFO || level == GCRY_LOG_DEBUG) return;
  std::vfprintf(stderr, format, args);
}

bool start() {
  if (gcry_check_version(GCRYPT_VERSION) == nullptr)
    fail("crypto: libgcrypt is older than the one built against");
  gcry_set_log_handler(logHandler, nullptr);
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
