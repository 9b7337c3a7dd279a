#include "sys/temporary_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "sys/errno_error.h"

namespace bk::sys {

Result<TemporaryFile> TemporaryFile::create(const std::string& directory, std::string_view pattern,
                                            RandomPart random) {
  if (pattern.find('/') != std::string_view::npos) {
    return Error("open " + std::string(pattern) + ": pattern contains path separator");
  }
  const size_t star = pattern.rfind('*');
  const std::string_view prefix = star == std::string_view::npos ? pattern : pattern.substr(0, star);
  const std::string_view suffix = star == std::string_view::npos ? "" : pattern.substr(star + 1);
  std::string base = directory;
  if (!base.empty() && base.back() != '/') base.push_back('/');
  base.append(prefix);

  for (int attempt = 0;; ++attempt) {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != sizeof bits) {
      return Error("could not name a temporary file: " + errnoText(errno));
    }
    std::string name = base + randomName(bits, random);
    name.append(suffix);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return TemporaryFile(std::move(name), Fd(fd));
    if (errno != EEXIST || attempt == 10000) return errnoError("open", name, errno);
  }
}

TemporaryFile::~TemporaryFile() {
  fd_.reset();  // closed before it is removed
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace bk::sys
