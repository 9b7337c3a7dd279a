#include "update/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "sys/fd.h"
#include "sys/temporary_file.h"

namespace bk::update {

namespace {

// "what: reason", the reason starting in lower case like the rest of the program's messages.
Error osError(const std::string& what, int err) {
  std::string reason = std::strerror(err);
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return Error(what + ": " + reason);
}

std::string dirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

constexpr std::string_view kUpdatePrefix = ".brindlekeep-update-";
constexpr std::string_view kCheckPrefix = ".brindlekeep-check-";
constexpr std::string_view kRandomPart = "XXXXXX";

// An exclusively created file in `dir`, its name `prefix` plus random characters.
Result<sys::TemporaryFile> createTemporary(const std::string& dir, std::string_view prefix) {
  std::string name = dir + "/" + std::string(prefix) + std::string(kRandomPart);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return osError("create a temporary file in " + dir, errno);
  return sys::TemporaryFile(std::move(name), sys::Fd(fd));
}

// A name that createTemporary could have made with `prefix`: mkstemp fills in letters and digits.
bool temporaryName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kRandomPart.size()) return false;
  for (const char c : name.substr(prefix.size())) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

void removeAbandonedTemporaries(const std::string& path) {
  const std::string dir = dirOf(path);
  // Without write access nothing there can be removed, and /usr/bin is long to read on every start.
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) != 0) return;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return;
  const auto cutoff = std::chrono::system_clock::now() - kAbandonedAfter;
  while (const dirent* entry = ::readdir(d.get())) {
    const std::string_view name = entry->d_name;
    if (!temporaryName(name, kUpdatePrefix) && !temporaryName(name, kCheckPrefix)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    // A recent one may belong to an install running right now in another invocation.
    const auto changed =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (changed < cutoff) (void)::unlinkat(::dirfd(d.get()), entry->d_name, 0);
  }
}

Result<std::string> executable() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return osError("read link /proc/self/exe", errno);
  buf[n] = '\0';
  char resolved[PATH_MAX];
  if (::realpath(buf, resolved) == nullptr) return osError("resolve " + std::string(buf), errno);
  return std::string(resolved);
}

bool writable(const std::string& dir) {
  return createTemporary(dir, kCheckPrefix).ok();  // deleted again right away
}

Status replace(const std::string& path, std::string_view content) {
  return detail::replaceWith(path, content, {::link, ::rename});
}

namespace detail {

Status replaceWith(const std::string& path, std::string_view content, const FileOps& ops) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return osError("stat " + path, errno);

  auto made = createTemporary(dirOf(path), kUpdatePrefix);
  if (!made) return made.error();
  sys::TemporaryFile tmp = std::move(*made);

  if (const int err = sys::writeAll(tmp.fd(), content); err != 0) return osError("write " + tmp.path(), err);
  (void)::fchmod(tmp.fd().get(), (st.st_mode & 0777) | 0111);  // best effort
  if (::fsync(tmp.fd().get()) != 0) return osError("sync " + tmp.path(), errno);
  if (tmp.close() != 0) return osError("close " + tmp.path(), errno);

  const std::string old = path + ".old";
  auto renameError = [](const std::string& from, const std::string& to, int err) {
    return osError("rename " + from + " " + to, err);
  };
  (void)::unlink(old.c_str());
  // A hard link keeps the program at `path` the whole time, and the final rename replaces it in
  // one step. Where links are not possible, the old file is moved aside instead and moved back if
  // the new one cannot take its place.
  if (ops.link(path.c_str(), old.c_str()) == 0) {
    if (ops.rename(tmp.path().c_str(), path.c_str()) != 0) {
      const int err = errno;
      (void)::unlink(old.c_str());
      return renameError(tmp.path(), path, err);
    }
    tmp.commit();
    return ok();
  }
  if (ops.rename(path.c_str(), old.c_str()) != 0) return renameError(path, old, errno);
  if (ops.rename(tmp.path().c_str(), path.c_str()) != 0) {
    const int err = errno;
    (void)ops.rename(old.c_str(), path.c_str());
    return renameError(tmp.path(), path, err);
  }
  tmp.commit();
  return ok();
}

}  // namespace detail

}  // namespace bk::update
