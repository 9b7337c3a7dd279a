/*
 * Slash is the only separator, and all leading slashes form the root.
 */
#include "sys/path.h"

namespace bk::sys {

const char kPathSeparator = '/';

bool isPathSeparator(char c) { return c == '/'; }

size_t rootLength(std::string_view path) {
  size_t n = 0;
  while (n < path.size() && path[n] == '/') ++n;
  return n;
}

}  // namespace bk::sys
