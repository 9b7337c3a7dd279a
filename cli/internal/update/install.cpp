#include "update/install.h"

#include <chrono>
#include <utility>

#include "sys/errno_error.h"
#include "sys/fd.h"
#include "sys/files.h"
#include "sys/path.h"
#include "sys/temporary_file.h"

namespace bk::update {

namespace {

Error osError(const std::string& what, int err) { return Error(what + ": " + sys::errorText(err)); }

constexpr std::string_view kUpdatePrefix = ".brindlekeep-update-";
constexpr std::string_view kCheckPrefix = ".brindlekeep-check-";
constexpr size_t kRandomSize = 6;

// An exclusively created file in `dir`, its name `prefix` plus six random letters and digits.
Result<sys::TemporaryFile> createTemporary(const std::string& dir, std::string_view prefix) {
  return sys::TemporaryFile::create(dir, std::string(prefix) + "*", sys::RandomPart::kSixLettersOrDigits);
}

// A name that createTemporary could have made with `prefix`.
bool temporaryName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kRandomSize) return false;
  for (const char c : name.substr(prefix.size())) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

void removeAbandonedTemporaries(const std::string& path) {
  const std::string dir = sys::directoryPart(path);
  // Without write access nothing there can be removed, and /usr/bin is long to read on every start.
  if (!sys::canCreateIn(dir)) return;
  const auto cutoff = std::chrono::system_clock::now() - kAbandonedAfter;
  for (const sys::DirectoryEntry& entry : sys::directoryEntries(dir)) {
    if (!temporaryName(entry.name, kUpdatePrefix) && !temporaryName(entry.name, kCheckPrefix)) continue;
    // A recent one may belong to an install running right now in another invocation.
    if (entry.kind == sys::EntryKind::kRegular && entry.modified < cutoff) {
      (void)sys::removeFile(dir + sys::kPathSeparator + entry.name);
    }
  }
}

Result<std::string> executable() { return sys::executablePath(); }

bool writable(const std::string& dir) {
  return createTemporary(dir, kCheckPrefix).ok();  // deleted again right away
}

Status replace(const std::string& path, std::string_view content) {
  return detail::replaceWith(
      path, content, {sys::kRunningProgramCanBeReplaced ? sys::hardLink : nullptr, sys::moveReplacing});
}

namespace detail {

Status replaceWith(const std::string& path, std::string_view content, const FileOps& ops) {
  Result<sys::EntryKind> kind = sys::entryKind(path);
  if (!kind) return std::move(kind).error();
  if (*kind == sys::EntryKind::kMissing) return sys::errnoError("stat", path, ENOENT);

  auto made = createTemporary(sys::directoryPart(path), kUpdatePrefix);
  if (!made) return made.error();
  sys::TemporaryFile tmp = std::move(*made);

  if (const int err = sys::writeAll(tmp.fd(), content); err != 0) return osError("write " + tmp.path(), err);
  sys::copyExecutableMode(path, tmp.path());
  if (const int err = sys::syncToDisk(tmp.fd()); err != 0) return osError("sync " + tmp.path(), err);
  if (tmp.close() != 0) return sys::errnoError("close", tmp.path(), errno);

  const std::string old = path + ".old";
  auto renameError = [](const std::string& from, const std::string& to, int err) {
    return osError("rename " + from + " " + to, err);
  };
  (void)sys::removeFile(old);
  // A hard link keeps the program at `path` the whole time, and the final rename replaces it in
  // one step. Where links are not possible, the old file is moved aside instead and moved back if
  // the new one cannot take its place.
  if (ops.link != nullptr && ops.link(path.c_str(), old.c_str()) == 0) {
    if (const int err = ops.rename(tmp.path().c_str(), path.c_str()); err != 0) {
      (void)sys::removeFile(old);
      return renameError(tmp.path(), path, err);
    }
    tmp.commit();
    return ok();
  }
  if (const int err = ops.rename(path.c_str(), old.c_str()); err != 0) return renameError(path, old, err);
  if (const int err = ops.rename(tmp.path().c_str(), path.c_str()); err != 0) {
    (void)ops.rename(old.c_str(), path.c_str());
    return renameError(tmp.path(), path, err);
  }
  tmp.commit();
  return ok();
}

}  // namespace detail

}  // namespace bk::update
