// An exclusive lock on a lock file, so that invocations which read, merge and rewrite the same
// file take turns instead of dropping each other's changes.
#pragma once

#include <chrono>
#include <string>

#include "errors/errors.h"
#include "sys/fd.h"

namespace bk::sys {

class FileLock {
 public:
  // Locks `path`, created private to this user when missing and never opened through a link,
  // waiting up to `patience` while another process holds it. Fails with "another brindlekeep is
  // still using <path>: try again in a moment" when the wait runs out, or with the reason it
  // could not be opened.
  static Result<FileLock> acquire(const std::string& path, std::chrono::milliseconds patience);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock() = default;  // closing the file releases the lock

 private:
  explicit FileLock(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace bk::sys
