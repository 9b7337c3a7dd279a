#include "sys/files.h"

#include <cerrno>

#include "sys/errno_error.h"
#include "sys/fd.h"
#include "sys/temporary_file.h"

namespace bk::sys {

Status replaceFile(const std::string& directory, std::string_view pattern, const std::string& path,
                   std::string_view data) {
  // Whatever fails, the error names the file being replaced, never the temporary one beside it.
  auto made = TemporaryFile::create(directory, pattern);
  if (!made) return onPath(path, made.error());
  TemporaryFile temp = std::move(*made);

  if (const int err = writeAll(temp.fd(), data); err != 0) return pathError(path, err);
  if (const int err = syncToDisk(temp.fd()); err != 0) return pathError(path, err);
  if (temp.close() != 0) return onPath(path, errnoError("close", path, errno));  // errno on every platform
  if (const int err = moveReplacing(temp.path().c_str(), path.c_str()); err != 0) {
    return pathError(path, err);
  }
  temp.commit();
  return ok();
}

}  // namespace bk::sys
