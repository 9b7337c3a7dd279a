#include "config/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sys/errno_error.h"
#include "sys/fd.h"
#include "sys/temporary_file.h"

namespace bk::config {

Status privateFile(const struct stat&) { return ok(); }

Result<std::string> readRegular(const std::string& path, FileCheck check) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) return sys::errnoError("lstat", path, errno);
  if (!S_ISREG(before.st_mode)) return Error(path + " is not a regular file");

  // O_NONBLOCK: a FIFO swapped in after the lstat must not hang the open.
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return sys::errnoError("open", path, errno);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return sys::errnoError("stat", path, errno);
  if (!S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
    return Error(path + " changed while it was being read");
  }
  if (Status s = check(opened); !s) return s.error();

  // Sized for the file as it stands (one byte more, to see the end in one read) and grown only if
  // it grows meanwhile: a buffer of the full limit would be zero-filled for every small file.
  std::string content;
  const auto size = static_cast<size_t>(std::max<off_t>(opened.st_size, 0));
  content.resize(std::min(kReadLimit, std::max<size_t>(size + 1, 4096)));
  size_t got = 0;
  while (got < kReadLimit) {
    if (got == content.size()) content.resize(std::min(kReadLimit, 2 * content.size()));
    const ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sys::errnoError("read", path, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  content.resize(got);
  return content;
}

Status writeAtomic(const std::string& directory, std::string_view pattern, const std::string& path,
                   std::string_view data) {
  auto made = sys::TemporaryFile::create(directory, pattern);
  if (!made) return made.error();
  sys::TemporaryFile temp = std::move(*made);

  if (::fchmod(temp.fd().get(), 0600) != 0) return sys::errnoError("chmod", temp.path(), errno);
  if (const int err = sys::writeAll(temp.fd(), data); err != 0)
    return sys::errnoError("write", temp.path(), err);
  if (::fsync(temp.fd().get()) != 0) return sys::errnoError("sync", temp.path(), errno);
  if (temp.close() != 0) return sys::errnoError("close", temp.path(), errno);
  if (::rename(temp.path().c_str(), path.c_str()) != 0) {
    const int err = errno;
    return Error("rename " + temp.path() + " " + path + ": " + sys::errnoText(err));
  }
  temp.commit();
  return ok();
}

Status writeOutputFile(const std::string& path, std::string_view data) {
  // Split the text as given: a cleaned path could name another directory when ".." follows a link.
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty()) return Error(path + " names a directory, not a file");

  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      return Error(path + " is not a regular file: output goes only to regular files, never through links");
    }
  } else if (errno != ENOENT) {
    return sys::errnoError("lstat", path, errno);
  }
  if (name.starts_with('.')) name.remove_prefix(1);
  std::string pattern = ".";
  pattern.append(name).append("-*.tmp");
  return writeAtomic(directory, pattern, path, data);
}

}  // namespace bk::config
