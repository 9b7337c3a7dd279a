// A temporary file beside the file it will replace: removed again unless it was committed (renamed
// into place).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "errors/errors.h"
#include "sys/fd.h"

namespace bk::sys {

// How the random part of a temporary file's name is spelled.
enum class RandomPart {
  kDigits,             // a random 32-bit number in decimal
  kSixLettersOrDigits  // as mkstemp makes them
};

class TemporaryFile {
 public:
  // A fresh file in `directory`, named from `pattern` with its last "*" replaced by a random part
  // (appended when there is no "*"), created exclusively without following links and readable
  // only by this user (mode 0600; on Windows an access list that grants only this user). Fails
  // with "open <name>: <reason>"; a pattern holding a path separator is refused.
  static Result<TemporaryFile> create(const std::string& directory, std::string_view pattern,
                                      RandomPart random = RandomPart::kDigits);

  // Takes over a file the caller has just created at `path`, open as `fd`.
  TemporaryFile(std::string path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile();

  const std::string& path() const { return path_; }
  const Fd& fd() const { return fd_; }

  // Closes the descriptor now and returns close's result.
  int close() { return fd_.close(); }

  // The file has been renamed into place: nothing to remove any more.
  void commit() { path_.clear(); }

 private:
  std::string path_;  // empty once committed or moved from
  Fd fd_;
};

// A temporary file's name without its random part: `directory` and the pattern's text before its
// last "*" (all of it when it has none), and the text after it. A pattern holding a path
// separator is refused with "open <pattern>: pattern contains path separator".
struct NamePattern {
  std::string before;
  std::string after;
  // The full name for 64 random bits, spelled as `kind` says.
  std::string with(uint64_t bits, RandomPart kind) const;
};
Result<NamePattern> namePattern(const std::string& directory, std::string_view pattern);

}  // namespace bk::sys
