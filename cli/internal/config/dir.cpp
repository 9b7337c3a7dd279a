#include "config/dir.h"

#include "config/path.h"
#include "sys/environment.h"
#include "sys/files.h"

namespace bk::config {

Result<std::string> dir() {
  if (std::string given = sys::environmentValue("BRINDLEKEEP_CONFIG_DIR"); !given.empty()) return given;
  Result<std::string> base = sys::userConfigDir();
  if (!base) return std::move(base).error();
  return joinPath(*base, "brindlekeep");
}

Result<std::string> prepareDir() {
  Result<std::string> d = dir();
  if (!d) return d;
  if (Status s = sys::makePrivateDirs(*d); !s) return s.error();
  Result<sys::EntryKind> kind = sys::entryKind(*d);
  if (!kind) return std::move(kind).error();
  if (*kind != sys::EntryKind::kDirectory) {
    return Error(*d + " is not a directory: credentials are not saved through links");
  }
  return d;
}

}  // namespace bk::config
