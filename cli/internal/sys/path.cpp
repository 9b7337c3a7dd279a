/*
 * Splits a path, as written, at its last separator, and never cuts into the root.
 */
#include "sys/path.h"

#include <algorithm>

namespace bk::sys {

size_t lastElementStart(std::string_view path) {
  size_t start = path.size();
  while (start > 0 && !isPathSeparator(path[start - 1])) --start;
  // With Windows rules "C:x" gives 2, not 0.
  return std::max(start, rootLength(path));
}

std::string directoryPart(std::string_view path) {
  size_t cut = path.size();
  while (cut > 0 && !isPathSeparator(path[cut - 1])) --cut;
  const size_t root = rootLength(path);
  if (cut == 0) return ".";
  // "/a" gives "/", and "a/b" gives "a".
  return std::string(path.substr(0, cut <= root ? root : cut - 1));
}

}  // namespace bk::sys
