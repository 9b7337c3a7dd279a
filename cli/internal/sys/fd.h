// The owner of one file descriptor (a C runtime descriptor on Windows).
#pragma once

#include <string_view>
#include <utility>

namespace bk::sys {

// Closes its descriptor once, ignoring errors, unless it was closed or released before.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes now and returns close's result; the descriptor is gone either way.
  int close();
  // Closes now, ignoring errors.
  void reset() { (void)close(); }
  // Hands the descriptor over to the caller.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Writes all of `data`, retrying after interrupts; 0 when done, else the error number of the
// failed write.
int writeAll(const Fd& fd, std::string_view data);

// Flushes what was written to the disk; 0 when done, else the error number.
int syncToDisk(const Fd& fd);

}  // namespace bk::sys
