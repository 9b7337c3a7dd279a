/*
 * Prints the message to stderr, then aborts without returning to the caller.
 */
#include "vault/errors.h"

#include <cstdio>
#include <cstdlib>

namespace bk::vault {

void programmingError(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

}  // namespace bk::vault
