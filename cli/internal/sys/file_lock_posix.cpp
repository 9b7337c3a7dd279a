/*
 * Opens the lock file, then polls flock every 10 ms until it succeeds or the patience runs out;
 * the returned FileLock owns the descriptor.
 */
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

#include "sys/errno_error.h"
#include "sys/file_lock.h"

namespace bk::sys {

Result<FileLock> FileLock::acquire(const std::string& path, std::chrono::milliseconds patience) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return errnoError("open", path, errno);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // LOCK_NB keeps the call from blocking past the deadline. Trying before checking the time gives
  // even zero patience one attempt.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return errnoError("lock", path, errno);
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error("another brindlekeep is still using " + path + ": try again in a moment");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return FileLock(std::move(fd));
}

}  // namespace bk::sys
