// The only two ways the program touches its local files: reading a plain regular file that
// kept its identity while it was opened, and replacing a file atomically with a private copy.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "sys/files.h"

namespace bk::config {

// At most this much of a file is read; the rest is ignored without an error.
inline constexpr size_t kReadLimit = 1 << 20;

// The check every reader passes: it accepts every file.
Status privateFile(const sys::FileInfo& info);

// The first kReadLimit bytes of `path` through sys::readRegularFile. A missing file gives an
// error with sys::kNotFound.
Result<std::string> readRegular(const std::string& path, sys::FileCheck check);

// Replaces `path` with `data` in one step, privately: sys::replaceFile.
Status writeAtomic(const std::string& directory, std::string_view pattern, const std::string& path,
                   std::string_view data);

// Replaces `path`, a file the user named for a command's output, with `data` through writeAtomic:
// the temporary file ".<name>-*.tmp" sits in the same directory, so the rename never crosses a
// file system. The directory is the text before the last separator, as given. Anything at `path` other than a
// regular file (a link, a device, a directory) is refused with "could not write <path>: <path> is not a
// regular file: ..." and left alone; every error begins "could not write <path>: " and names no
// temporary file.
Status writeOutputFile(const std::string& path, std::string_view data);

}  // namespace bk::config
