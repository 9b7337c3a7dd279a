#include "sys/files.h"

#include <cerrno>

#include "sys/errno_error.h"
#include "sys/fd.h"
#include "sys/temporary_file.h"

namespace bk::sys {

Status replaceFile(const std::string& directory, std::string_view pattern, const std::string& path,
                   std::string_view data) {
  auto made = TemporaryFile::create(directory, pattern);
  if (!made) return made.error();
  TemporaryFile temp = std::move(*made);

  if (const int err = writeAll(temp.fd(), data); err != 0) return systemError("write", temp.path(), err);
  if (const int err = syncToDisk(temp.fd()); err != 0) return systemError("sync", temp.path(), err);
  if (temp.close() != 0) return errnoError("close", temp.path(), errno);
  if (const int err = moveReplacing(temp.path().c_str(), path.c_str()); err != 0) {
    return Error("rename " + temp.path() + " " + path + ": " + errorText(err));
  }
  temp.commit();
  return ok();
}

}  // namespace bk::sys
