/*
 * Reads and replaces local files by way of the sys layer. readRegular adds the size limit, and
 * writeOutputFile adds its own checks and error prefix before it hands over to writeAtomic.
 */
#include "config/files.h"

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
  const std::string directory = sys::directoryPart(path);
  // A view into `path`; for "dir/" it is empty, which the check below refuses.
  std::string_view name = std::string_view(path).substr(sys::lastElementStart(path));
  const std::string failed = "could not write " + path + ": ";
  if (name.empty()) return Error(failed + path + " names a directory, not a file");

  Result<sys::EntryKind> kind = sys::entryKind(path);
  if (!kind) return Error::wrap("could not write ", std::move(kind).error());
  // Must come before the write, which would replace a link with a regular file instead of refusing
  // it.
  if (*kind != sys::EntryKind::kMissing && *kind != sys::EntryKind::kRegular) {
    return Error(failed + path +
                 " is not a regular file: output goes only to regular files, never through links");
  }
  // Keeps a single leading dot: ".env" gives ".env-*.tmp" and "app.env" gives ".app.env-*.tmp".
  if (name.starts_with('.')) name.remove_prefix(1);
  std::string pattern = ".";
  pattern.append(name).append("-*.tmp");
  if (Status s = writeAtomic(directory, pattern, path, data); !s)
    return Error::wrap("could not write ", s.error());
  return ok();
}

}  // namespace bk::config
