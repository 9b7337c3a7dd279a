#include "config/link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "config/files.h"
#include "config/path.h"
#include "sys/errno_error.h"

namespace bk::config {
namespace {

// The working directory, preferring $PWD when it names the same directory: it keeps the path
// the user took through links, which is the form the home directory is compared in.
Result<std::string> workingDir() {
  if (const char* pwd = std::getenv("PWD"); pwd != nullptr && pwd[0] == '/') {
    struct stat a {
    }, b{};
    if (::stat(pwd, &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
      return std::string(pwd);
    }
  }
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return Error("getwd: " + sys::errnoText(errno));
  return std::string(cwd.get());
}

struct Home {
  std::string cleaned;
  std::string resolved;
  bool is(const std::string& d) const { return !cleaned.empty() && (d == cleaned || d == resolved); }
};

Home homeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  Home h{cleanPath(home), home};
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(h.cleaned.c_str(), nullptr), &std::free);
  if (real) h.resolved = real.get();
  return h;
}

// Only a file of this user's that nobody else can change may choose the project and environment.
// The message goes on after the file's path, which the caller puts in front.
Status ownedByThisUserAlone(const struct stat& info) {
  if (info.st_uid != ::geteuid()) {
    return Error(kUntrustedLink,
                 "belongs to another user, so it was not used: pass --project and --env, or run `brindlekeep "
                 "link` in a directory of your own");
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Error(kUntrustedLink,
                 "can be changed by other users, so it was not used: make it writable only by you (chmod "
                 "go-w), or pass --project and --env");
  }
  return ok();
}

bool hasEntry(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

Result<FoundLink> findLink() {
  Result<std::string> wd = workingDir();
  if (!wd) return std::move(wd).error();
  const Home home = homeDir();

  std::string current = cleanPath(*wd);
  while (true) {
    std::string path = joinPath(current, kLinkFileName);
    Result<std::string> data = readRegular(path, ownedByThisUserAlone);
    if (data) {
      Link link;
      if (Status s = json::decode(*data, link); !s) return s.error();
      return FoundLink{std::move(link), std::move(path)};
    }
    if (data.error().is(kUntrustedLink)) return Error(kUntrustedLink, path + " " + data.error().message());
    if (!data.error().is(sys::kNotFound)) return FoundLink{};
    if (hasEntry(joinPath(current, ".git")) || home.is(current)) return FoundLink{};
    std::string parent = parentDir(current);
    if (parent == current) return FoundLink{};
    current = std::move(parent);
  }
}

Result<std::string> writeLink(std::string_view projectID, std::string_view environmentID) {
  const Link link{std::string(projectID), std::string(environmentID)};
  std::string data = json::encodeIndented(link);
  data.push_back('\n');

  const std::string name(kLinkFileName);
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      return Error(name + " is not a regular file: remove it and run `brindlekeep link` again");
    }
  } else if (errno != ENOENT) {
    return sys::errnoError("lstat", name, errno);
  }
  if (Status s = writeAtomic(".", ".brindlekeep-*.tmp", name, data); !s) return s.error();
  return name;
}

}  // namespace bk::config
