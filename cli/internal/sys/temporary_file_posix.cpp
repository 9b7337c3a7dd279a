/*
 * Creates temporary files on POSIX and removes them again. Creation draws random bits, forms a
 * name and opens it exclusively, starting over while the name is taken; the destructor unlinks
 * whatever path is still set.
 */
#include "sys/temporary_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "sys/errno_error.h"

namespace bk::sys {

Result<TemporaryFile> TemporaryFile::create(const std::string& directory, std::string_view pattern,
                                            RandomPart random) {
  Result<NamePattern> names = namePattern(directory, pattern);
  if (!names) return std::move(names).error();
  for (int attempt = 0;; ++attempt) {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != sizeof bits) {
      return Error("could not name a temporary file: " + errnoText(errno));
    }
    std::string name = names->with(bits, random);
    // O_EXCL makes an existing name fail with EEXIST instead of opening somebody else's file,
    // which is what the retry below relies on.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Owned before the mode is set, so that a failing fchmod closes and removes the file on
      // return.
      TemporaryFile made(std::move(name), Fd(fd));
      // Exactly 0600, whatever the file-creation mask took away.
      if (::fchmod(made.fd().get(), 0600) != 0) return errnoError("chmod", made.path(), errno);
      return made;
    }
    // Only a taken name is worth another try; the limit ends the loop after 10001 of them.
    if (errno != EEXIST || attempt == 10000) return errnoError("open", name, errno);
  }
}

TemporaryFile::~TemporaryFile() {
  fd_.reset();  // closed before it is removed
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace bk::sys
