#include "config/files.h"

#include <algorithm>

#include "sys/path.h"

namespace bk::config {

Status privateFile(const sys::FileInfo&) { return ok(); }

Result<std::string> readRegular(const std::string& path, sys::FileCheck check) {
  return sys::readRegularFile(path, kReadLimit, check);
}

Status writeAtomic(const std::string& directory, std::string_view pattern, const std::string& path,
                   std::string_view data) {
  return sys::replaceFile(directory, pattern, path, data);
}

Status writeOutputFile(const std::string& path, std::string_view data) {
  // Split the text as given: a cleaned path could name another directory when ".." follows a link.
  size_t cut = path.size();
  while (cut > 0 && !sys::isPathSeparator(path[cut - 1])) --cut;
  const size_t root = sys::rootLength(path);
  const std::string directory = cut == 0 ? "." : cut <= root ? path.substr(0, root) : path.substr(0, cut - 1);
  std::string_view name = std::string_view(path).substr(std::max(cut, root));
  if (name.empty()) return Error(path + " names a directory, not a file");

  Result<sys::EntryKind> kind = sys::entryKind(path);
  if (!kind) return std::move(kind).error();
  if (*kind != sys::EntryKind::kMissing && *kind != sys::EntryKind::kRegular) {
    return Error(path + " is not a regular file: output goes only to regular files, never through links");
  }
  if (name.starts_with('.')) name.remove_prefix(1);
  std::string pattern = ".";
  pattern.append(name).append("-*.tmp");
  return writeAtomic(directory, pattern, path, data);
}

}  // namespace bk::config
