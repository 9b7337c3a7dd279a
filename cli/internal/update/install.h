// Finding the running program's file and swapping a new one in.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::update {

// The running program's file, with symbolic links resolved.
Result<std::string> executable();

// True when a file can be created in `dir`.
bool writable(const std::string& dir);

// Replaces the file at `path` with `content`, keeping the old file as `path` + ".old". The new
// file gets the old one's permission bits plus execute for everyone. On any failure `path` still
// holds the old program and no temporary file is left. On Windows the running program is moved
// aside to ".old", which a later start removes.
Status replace(const std::string& path, std::string_view content);

// Temporary files of installs that ended without cleaning up (interrupted, killed) are removed
// once they are this old; no install keeps one for more than a few seconds.
inline constexpr std::chrono::minutes kAbandonedAfter{60};

// Removes the abandoned temporary files of earlier installs from the directory of the program
// at `path`: regular files named like the ones `replace` and `writable` create, last changed more
// than kAbandonedAfter ago. Errors are ignored.
void removeAbandonedTemporaries(const std::string& path);

namespace detail {
// The two directory operations Replace makes, replaceable so tests can make them fail. Each
// returns 0 or the error number (sys::errorText describes it). Without `link` the old file is
// always moved aside.
struct FileOps {
  int (*link)(const char* from, const char* to);
  int (*rename)(const char* from, const char* to);
};
Status replaceWith(const std::string& path, std::string_view content, const FileOps& ops);
}  // namespace detail

}  // namespace bk::update
