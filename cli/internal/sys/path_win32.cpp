/*
 * Accepts both slashes as separators and measures the root by scanning forward: first a server and
 * share, then a drive letter, then bare leading separators.
 */
#include "sys/path.h"

namespace bk::sys {

const char kPathSeparator = '\\';

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

size_t rootLength(std::string_view path) {
  auto separatorsFrom = [&path](size_t i) {
    while (i < path.size() && isPathSeparator(path[i])) ++i;
    return i;
  };
  auto nameFrom = [&path](size_t i) {
    while (i < path.size() && !isPathSeparator(path[i])) ++i;
    return i;
  };
  // \\server\share\ (and \\?\C:\, whose "share" is the drive)
  if (path.size() > 2 && isPathSeparator(path[0]) && isPathSeparator(path[1]) && !isPathSeparator(path[2])) {
    const size_t server = nameFrom(2);
    if (server == path.size()) return server;
    // For \\server\share\x the scan stops at 8, 9, 14 and then 15, the root's length.
    return separatorsFrom(nameFrom(separatorsFrom(server)));
  }
  // C:\ or the drive-relative C:
  const bool letter = path.size() >= 2 && path[1] == ':' &&
                      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  // "C:\x" gives 3, "C:x" 2, "\x" 1 and "x" 0.
  return separatorsFrom(letter ? 2 : 0);
}

}  // namespace bk::sys
