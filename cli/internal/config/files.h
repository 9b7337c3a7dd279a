// The only two ways the program touches its local files: reading a plain regular file that
// kept its identity while it was opened, and replacing a file atomically with a private copy.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::config {

// At most this much of a file is read; the rest is ignored without an error.
inline constexpr size_t kReadLimit = 1 << 20;

// A test of the opened file's metadata, run before its content is read.
using FileCheck = Status (*)(const struct stat& info);

// The check every reader passes: it accepts every file.
Status privateFile(const struct stat& info);

// The first kReadLimit bytes of `path`, which must be a regular file and not a link. A missing
// file gives the lstat error with sys::kNotFound; a link, directory, FIFO or device gives
// "<path> is not a regular file"; a file swapped between the first look and the open gives
// "<path> changed while it was being read".
Result<std::string> readRegular(const std::string& path, FileCheck check);

// Replaces `path` with `data` in one step: a fresh temporary file in `directory`, named from
// `pattern` with its last "*" replaced by random digits, created exclusively with mode 0600,
// written, synced, closed and renamed over `path`. On any failure the temporary file is removed
// and `path` is left as it was. `path` must be inside `directory`.
Status writeAtomic(const std::string& directory, std::string_view pattern, const std::string& path,
                   std::string_view data);

// Replaces `path`, a file the user named for a command's output, with `data` through writeAtomic:
// the temporary file ".<name>-*.tmp" sits in the same directory, so the rename never crosses a
// file system. Anything at `path` other than a regular file (a link, a device, a directory) is
// refused with "<path> is not a regular file: ..." and left alone.
Status writeOutputFile(const std::string& path, std::string_view data);

}  // namespace bk::config
