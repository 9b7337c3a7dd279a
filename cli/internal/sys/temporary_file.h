// A temporary file beside the file it will replace: removed again unless it was committed (renamed
// into place).
#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"
#include "sys/fd.h"

namespace bk::sys {

class TemporaryFile {
 public:
  // A fresh file in `directory`, named from `pattern` with its last "*" replaced by random digits
  // (appended when there is no "*"), created exclusively with mode 0600 without following links.
  // Fails with "open <name>: <reason>"; a pattern holding "/" is refused.
  static Result<TemporaryFile> create(const std::string& directory, std::string_view pattern);

  // Takes over a file the caller has just created at `path`, open as `fd`.
  TemporaryFile(std::string path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  TemporaryFile(TemporaryFile&& other) noexcept;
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

}  // namespace bk::sys
