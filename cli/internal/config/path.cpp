#include "config/path.h"

#include <vector>

#include "sys/path.h"

namespace bk::config {
namespace {

// The root as written, its separators in the platform's spelling and the run of them at its end
// merged into one (a share's leading pair stays).
std::string cleanRoot(std::string_view root) {
  std::string out;
  for (const char c : root) out.push_back(sys::isPathSeparator(c) ? sys::kPathSeparator : c);
  while (out.size() > 1 && out.back() == sys::kPathSeparator && out[out.size() - 2] == sys::kPathSeparator) {
    out.pop_back();
  }
  return out;
}

size_t lastSeparator(std::string_view path, size_t after) {
  for (size_t i = path.size(); i > after; --i) {
    if (sys::isPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const size_t rootSize = sys::rootLength(path);
  const std::string root = cleanRoot(path.substr(0, rootSize));
  // ".." cannot climb above a root that ends in a separator; a drive-relative "C:" it can.
  const bool rooted = !root.empty() && root.back() == sys::kPathSeparator;
  std::vector<std::string_view> parts;
  size_t leadingUp = 0;  // ".." elements that cannot be removed (relative paths only)
  size_t i = rootSize;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !sys::isPathSeparator(path[j])) ++j;
    const std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      } else if (!rooted) {
        ++leadingUp;
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = root;
  for (size_t k = 0; k < leadingUp; ++k) {
    if (out.size() > root.size()) out.push_back(sys::kPathSeparator);
    out.append("..");
  }
  for (std::string_view part : parts) {
    if (out.size() > root.size()) out.push_back(sys::kPathSeparator);
    out.append(part);
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return cleanPath(b);
  if (b.empty()) return cleanPath(a);
  std::string joined(a);
  joined.push_back(sys::kPathSeparator);
  joined.append(b);
  return cleanPath(joined);
}

std::string parentDir(std::string_view path) {
  const size_t rootSize = sys::rootLength(path);
  const size_t separator = lastSeparator(path, rootSize);
  if (separator == std::string_view::npos) return rootSize > 0 ? cleanPath(path.substr(0, rootSize)) : ".";
  return cleanPath(path.substr(0, separator + 1));
}

}  // namespace bk::config
