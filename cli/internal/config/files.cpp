#include "config/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "config/sys_error.h"

namespace bk::config {
namespace {

// Owns a file descriptor; closes it once, ignoring errors, unless released through close().
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result; the descriptor is gone either way.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Status writeAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write", name, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

// The temporary file for one write: removed again unless it was renamed into place.
struct TempFile {
  std::string name;
  bool keep = false;
  ~TempFile() {
    if (!keep && !name.empty()) ::unlink(name.c_str());
  }
};

}  // namespace

Status privateFile(const struct stat&) { return Ok(); }

Result<std::string> readRegular(const std::string& path, FileCheck check) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) return sysError("lstat", path, errno);
  if (!S_ISREG(before.st_mode)) return Error(path + " is not a regular file");

  // O_NONBLOCK: a FIFO swapped in after the lstat must not hang the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return sysError("open", path, errno);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return sysError("stat", path, errno);
  if (!S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
    return Error(path + " changed while it was being read");
  }
  if (Status s = check(opened); !s) return s.error();

  std::string content;
  content.resize(kReadLimit);
  size_t got = 0;
  while (got < kReadLimit) {
    const ssize_t n = ::read(fd.get(), content.data() + got, kReadLimit - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("read", path, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  content.resize(got);
  return content;
}

Status writeAtomic(const std::string& directory, std::string_view pattern, const std::string& path,
                   std::string_view data) {
  if (pattern.find('/') != std::string_view::npos) {
    return Error("open " + std::string(pattern) + ": pattern contains path separator");
  }
  const size_t star = pattern.rfind('*');
  const std::string_view prefix = star == std::string_view::npos ? pattern : pattern.substr(0, star);
  const std::string_view suffix = star == std::string_view::npos ? "" : pattern.substr(star + 1);
  std::string base = directory;
  if (!base.empty() && base.back() != '/') base.push_back('/');
  base.append(prefix);

  TempFile temp;
  int raw = -1;
  for (int attempt = 0; raw < 0; ++attempt) {
    uint32_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random) {
      return Error("could not name a temporary file: " + errnoText(errno));
    }
    std::string name = base + std::to_string(random);
    name.append(suffix);
    raw = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw >= 0) {
      temp.name = std::move(name);
    } else if (errno != EEXIST || attempt == 10000) {
      return sysError("open", name, errno);
    }
  }
  Fd fd(raw);

  if (::fchmod(fd.get(), 0600) != 0) return sysError("chmod", temp.name, errno);
  if (Status s = writeAll(fd.get(), data, temp.name); !s) return s;
  if (::fsync(fd.get()) != 0) return sysError("sync", temp.name, errno);
  if (fd.close() != 0) return sysError("close", temp.name, errno);
  if (::rename(temp.name.c_str(), path.c_str()) != 0) {
    const int err = errno;
    return Error("rename " + temp.name + " " + path + ": " + errnoText(err));
  }
  temp.keep = true;
  return Ok();
}

}  // namespace bk::config
