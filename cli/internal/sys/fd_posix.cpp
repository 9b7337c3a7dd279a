/*
 * Closes, writes and flushes through the POSIX calls, reporting failures as errno values.
 */
#include "sys/fd.h"

#include <unistd.h>

#include <cerrno>

namespace bk::sys {

int Fd::close() {
  if (fd_ < 0) return 0;
  // fd_ becomes -1 before the close, so the destructor cannot close a number reused since.
  return ::close(std::exchange(fd_, -1));
}

int writeAll(const Fd& fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int syncToDisk(const Fd& fd) { return ::fsync(fd.get()) == 0 ? 0 : errno; }

}  // namespace bk::sys
