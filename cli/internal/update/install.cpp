#include "update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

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

// An exclusively created file in `dir`, its name `prefix` plus random characters. Closed and
// deleted when it goes out of scope, unless Kept.
class TempFile {
 public:
  static Result<TempFile> Create(const std::string& dir, std::string_view prefix) {
    std::string name = dir + "/" + std::string(prefix) + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return osError("create a temporary file in " + dir, errno);
    return TempFile(std::move(name), fd);
  }

  TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {
    other.path_.clear();
  }
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  // Closes the descriptor, keeping the error of close.
  int Close() { return ::close(std::exchange(fd_, -1)); }

  // The file has been renamed into place: nothing to delete any more.
  void Keep() { path_.clear(); }

 private:
  TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_;
};

Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write " + path, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

}  // namespace

Result<std::string> Executable() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return osError("read link /proc/self/exe", errno);
  buf[n] = '\0';
  char resolved[PATH_MAX];
  if (::realpath(buf, resolved) == nullptr) return osError("resolve " + std::string(buf), errno);
  return std::string(resolved);
}

bool Writable(const std::string& dir) {
  return TempFile::Create(dir, ".brindlekeep-check-").ok();  // deleted again right away
}

Status Replace(const std::string& path, std::string_view content) {
  return detail::replaceWith(path, content, {::link, ::rename});
}

namespace detail {

Status replaceWith(const std::string& path, std::string_view content, const FileOps& ops) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return osError("stat " + path, errno);

  auto made = TempFile::Create(dirOf(path), ".brindlekeep-update-");
  if (!made) return made.error();
  TempFile tmp = std::move(*made);

  if (Status s = writeAll(tmp.fd(), content, tmp.path()); !s) return s;
  (void)::fchmod(tmp.fd(), (st.st_mode & 0777) | 0111);  // best effort
  if (::fsync(tmp.fd()) != 0) return osError("sync " + tmp.path(), errno);
  if (tmp.Close() != 0) return osError("close " + tmp.path(), errno);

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
    tmp.Keep();
    return Ok();
  }
  if (ops.rename(path.c_str(), old.c_str()) != 0) return renameError(path, old, errno);
  if (ops.rename(tmp.path().c_str(), path.c_str()) != 0) {
    const int err = errno;
    (void)ops.rename(old.c_str(), path.c_str());
    return renameError(tmp.path(), path, err);
  }
  tmp.Keep();
  return Ok();
}

}  // namespace detail

}  // namespace bk::update
