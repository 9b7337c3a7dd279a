/*
 * Implements the file operations on POSIX calls, reporting failures as errno values or as errors
 * built from them. Questions about an entry itself use lstat, while stat is used where links are
 * to be followed. The readers open first and then examine the descriptor with fstat, so that what
 * was checked is what gets read. Descriptors, directory streams and buffers allocated by the C
 * library sit in owning objects, which release them on early returns too.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "sys/environment.h"
#include "sys/errno_error.h"
#include "sys/fd.h"
#include "sys/files.h"

namespace bk::sys {

const std::string_view kHowToMakeWritableOnlyByYou = "chmod go-w";
const bool kRunningProgramCanBeReplaced = true;

namespace {

// A symbolic link's own mode, as lstat reports it, is neither regular nor a directory and so gives
// kOther.
EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kRegular;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

}  // namespace

Result<EntryKind> entryKind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return kindOf(st.st_mode);
  // Only ENOENT counts as missing. Looking up "a/b" where "a" is a regular file fails with ENOTDIR
  // and is returned as an error.
  if (errno == ENOENT) return EntryKind::kMissing;
  return pathError(path, errno);
}

Result<std::string> readRegularFile(const std::string& path, size_t limit, FileCheck check) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) return pathError(path, errno);
  if (!S_ISREG(before.st_mode)) return Error(path + " is not a regular file");

  // O_NONBLOCK: a FIFO swapped in after the lstat must not hang the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return pathError(path, errno);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return pathError(path, errno);
  // An inode number is unique only within its device, so both must match to prove that this is the
  // file lstat saw.
  if (!S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
    return Error(path + " changed while it was being read");
  }
  const FileInfo info{
      .size = static_cast<uint64_t>(std::max<off_t>(opened.st_size, 0)),
      .ownedByCurrentUser = opened.st_uid == ::geteuid(),
      .writableByOthers = (opened.st_mode & (S_IWGRP | S_IWOTH)) != 0,
  };
  // The check must come before the first read, and it judges metadata taken from the open
  // descriptor, not from the name.
  if (Status s = check(info); !s) return s.error();

  // Sized for the file as it stands (one byte more, to see the end in one read) and grown only if
  // it grows meanwhile: a buffer of the full limit would be zero-filled for every small file.
  std::string content;
  // A 100-byte file gets 4096 bytes and a 10,000-byte file gets 10,001, unless the limit is
  // smaller.
  content.resize(std::min<uint64_t>(limit, std::max<uint64_t>(info.size + 1, 4096)));
  size_t got = 0;
  while (got < limit) {
    // The size is below the limit here and not zero, so doubling makes room for at least one more
    // byte and read is not asked for zero bytes, which would look like the end of the file.
    if (got == content.size()) content.resize(std::min(limit, 2 * content.size()));
    const ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError(path, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  content.resize(got);
  return content;
}

bool isPipe(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

Result<std::string> readPipe(const std::string& path, size_t limit) {
  // Opening a FIFO for reading waits until some process has it open for writing.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return pathError(path, errno);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISFIFO(opened.st_mode)) return Error(path + " is not a pipe");
  std::string content;
  char buffer[1 << 16];
  while (content.size() <= limit) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError(path, errno);
    }
    if (n == 0) break;
    // Keeps at most limit + 1 bytes: with a limit of 10 and 8 bytes held, a large read adds 3, and
    // the size of 11 ends the loop.
    content.append(buffer, std::min(static_cast<size_t>(n), limit + 1 - content.size()));
  }
  return content;
}

Status makePrivateDirs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ok();
    return errnoError("mkdir", path, ENOTDIR);
  }
  // Finds the parent by dropping trailing slashes and then the last name: "a/b/" gives end 3 and
  // start 2, so the parent is "a". For "/a" start is 1 and for "a" it is 0; neither has a parent
  // to create, which ends the recursion.
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  if (start > 1) {
    if (Status s = makePrivateDirs(path.substr(0, start - 1)); !s) return s;
  }
  // Exactly 0700 for each directory made here, whatever the file-creation mask.
  if (::mkdir(path.c_str(), 0700) != 0) {
    // Saved because the lstat below may overwrite errno.
    const int err = errno;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();  // "a/." or a race
    return errnoError("mkdir", path, err);
  }
  if (::chmod(path.c_str(), 0700) != 0) return errnoError("chmod", path, errno);
  return ok();
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return errnoError("remove", path, errno);
  return ok();
}

void removeIfOwnedLike(const std::string& path, const std::string& like) {
  struct stat target {};
  struct stat reference {};
  // The target is examined without following a link, but the reference may be reached through one.
  if (::lstat(path.c_str(), &target) != 0 || ::stat(like.c_str(), &reference) != 0) return;
  if (S_ISREG(target.st_mode) && target.st_uid == reference.st_uid) (void)::unlink(path.c_str());
}

std::vector<DirectoryEntry> directoryEntries(const std::string& directory) {
  std::vector<DirectoryEntry> entries;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(directory.c_str()), ::closedir);
  if (!d) return entries;
  while (const dirent* entry = ::readdir(d.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry e{std::string(name), EntryKind::kOther, {}};
    struct stat st {};
    // An entry that cannot be examined, perhaps because it was just removed, is still listed, with
    // kind kOther and the epoch as its time.
    if (::fstatat(::dirfd(d.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      e.kind = kindOf(st.st_mode);
      e.modified = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

bool canCreateIn(const std::string& directory) {
  // AT_EACCESS tests the effective user and group, which the kernel also uses when a file is
  // created; plain access would test the real ones.
  return ::faccessat(AT_FDCWD, directory.c_str(), W_OK, AT_EACCESS) == 0;
}

Result<std::string> workingDirectory() {
  if (const std::string pwd = environmentValue("PWD"); !pwd.empty() && pwd[0] == '/') {
    struct stat a {
    }, b{};
    // PWD is only an inherited string and may be out of date, so it counts only if it has the same
    // device and inode as ".".
    if (::stat(pwd.c_str(), &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
      return pwd;
    }
  }
  // With a null buffer getcwd allocates one of the needed size, which must be released with free.
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return Error("getwd: " + errnoText(errno));
  return std::string(cwd.get());
}

std::string resolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

Result<std::string> executablePath() {
  char buf[PATH_MAX];
  // readlink does not terminate its result, so one byte is held back for the NUL written below.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return Error("read link /proc/self/exe: " + errnoText(errno));
  buf[n] = '\0';
  std::string resolved = resolvedPath(buf);
  if (resolved.empty()) return Error("resolve " + std::string(buf) + ": " + errnoText(errno));
  return resolved;
}

std::string errorText(int code) { return errnoText(code); }

Error systemError(std::string_view op, std::string_view path, int code) { return errnoError(op, path, code); }

int hardLink(const char* existing, const char* newPath) { return ::link(existing, newPath) == 0 ? 0 : errno; }

// rename works only within one file system, which is why the temporary file is made in the
// target's own directory.
int moveReplacing(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : errno; }

void copyExecutableMode(const std::string& like, const std::string& path) {
  struct stat st {};
  // Execute is added for everyone and bits above 0777, such as set-user-ID, are dropped: 0644
  // becomes 0755.
  if (::stat(like.c_str(), &st) == 0) (void)::chmod(path.c_str(), (st.st_mode & 0777) | 0111);
}

}  // namespace bk::sys
