// The file system as the program uses it, on POSIX and on Windows alike. Paths are UTF-8.
// Failures read "<operation> <path>: <reason>"; a missing file or directory carries kNotFound.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"

namespace bk::sys {

// What an opened regular file's metadata says about who may change it.
struct FileInfo {
  uint64_t size = 0;
  bool ownedByCurrentUser = false;  // the owner is this process's user
  bool writableByOthers = false;    // someone other than the owner (or the system) may write it
};

// How a user takes other users' write access away from a file, in this platform's words.
extern const std::string_view kHowToMakeWritableOnlyByYou;

// A test of an opened file, run before its content is read.
using FileCheck = Status (*)(const FileInfo& info);

// What is at a path, without following a link there.
enum class EntryKind { kMissing, kRegular, kDirectory, kOther };
Result<EntryKind> entryKind(const std::string& path);

// Up to `limit` bytes of `path`, which must be a regular file and not a link. A link, directory,
// FIFO or device gives "<path> is not a regular file"; a file swapped between the first look and
// the open gives "<path> changed while it was being read".
Result<std::string> readRegularFile(const std::string& path, size_t limit, FileCheck check);

// Whether `path`, links followed, is a pipe: what a shell's `<(command)` names. Never on Windows.
bool isPipe(const std::string& path);

// Up to `limit` + 1 bytes of the pipe at `path`, read until its writer closes it: one byte more
// than the limit says there was more. Fails with "<path>: <reason>".
Result<std::string> readPipe(const std::string& path, size_t limit);

// Replaces `path` with `data` in one step: a fresh temporary file in `directory`, named from
// `pattern` with its last "*" replaced by random digits, created exclusively and readable only by
// this user, written, flushed to disk, closed and moved over `path`. On any failure the temporary
// file is removed and `path` is left as it was. `path` must be inside `directory`.
Status replaceFile(const std::string& directory, std::string_view pattern, const std::string& path,
                   std::string_view data);

// Creates `path` and its missing parents, each one private to this user; existing ones are left
// as they are. Links are followed.
Status makePrivateDirs(const std::string& path);

// Removes a file; a missing one gives kNotFound.
Status removeFile(const std::string& path);

// Removes `path` only when it is a regular file (not a link) with the same owner as the file at
// `like`; anything else there, or a failure to tell, leaves it in place.
void removeIfOwnedLike(const std::string& path, const std::string& like);

struct DirectoryEntry {
  std::string name;
  EntryKind kind = EntryKind::kOther;  // of the entry itself, never of a link's target
  std::chrono::system_clock::time_point modified;
};
// The entries of a directory other than "." and ".."; empty when it cannot be read.
std::vector<DirectoryEntry> directoryEntries(const std::string& directory);

// Whether this process may create files in `directory`.
bool canCreateIn(const std::string& directory);

// The working directory. On POSIX $PWD when it names the same directory, since it keeps the way
// the user came through links.
Result<std::string> workingDirectory();

// `path` with every link resolved; empty when that fails.
std::string resolvedPath(const std::string& path);

// The full path of the running program, links resolved.
Result<std::string> executablePath();

// Whether a running program's file may get a second name (a hard link) and then be replaced in
// one step: on Windows a running program's file cannot be replaced, only moved aside.
extern const bool kRunningProgramCanBeReplaced;

// Error numbers (errno on POSIX, the system's error code on Windows) from two file operations
// that callers may want to replace in tests; 0 means success.
int hardLink(const char* existing, const char* newPath);
int moveReplacing(const char* from, const char* to);  // over an existing `to` in one step

// Gives an executable file at `path` the execute permission of `like` (best effort).
void copyExecutableMode(const std::string& like, const std::string& path);

}  // namespace bk::sys
