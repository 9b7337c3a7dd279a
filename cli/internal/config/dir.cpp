#include "config/dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "config/path.h"
#include "sys/errno_error.h"

namespace bk::config {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

Result<std::string> userConfigDir() {
  const std::string xdg = env("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  const std::string home = env("HOME");
  if (home.empty()) return Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return home + "/.config";
}

// Creates `path` and its missing parents. Each directory made here gets exactly 0700, whatever
// the file-creation mask; existing ones are left as they are. Links are followed.
Status makeDirs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ok();
    return sys::errnoError("mkdir", path, ENOTDIR);
  }
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  if (start > 1) {
    if (Status s = makeDirs(path.substr(0, start - 1)); !s) return s;
  }
  if (::mkdir(path.c_str(), 0700) != 0) {
    const int err = errno;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();  // "a/." or a race
    return sys::errnoError("mkdir", path, err);
  }
  if (::chmod(path.c_str(), 0700) != 0) return sys::errnoError("chmod", path, errno);
  return ok();
}

}  // namespace

Result<std::string> dir() {
  if (std::string given = env("BRINDLEKEEP_CONFIG_DIR"); !given.empty()) return given;
  Result<std::string> base = userConfigDir();
  if (!base) return std::move(base).error();
  return joinPath(*base, "brindlekeep");
}

Result<std::string> prepareDir() {
  Result<std::string> d = dir();
  if (!d) return d;
  if (Status s = makeDirs(*d); !s) return s.error();
  struct stat st {};
  if (::lstat(d->c_str(), &st) != 0) return sys::errnoError("lstat", *d, errno);
  if (!S_ISDIR(st.st_mode)) return Error(*d + " is not a directory: credentials are not saved through links");
  return d;
}

}  // namespace bk::config
