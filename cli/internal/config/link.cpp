/*
 * Finds the link file that applies to the working directory and writes a new one there. findLink
 * climbs one directory at a time and lets the nearest link file decide, whether it gives a link,
 * an error or an empty result. ownedByThisUserAlone runs as the check inside readRegular, and
 * findLink completes its error with the path. writeLink works by relative name in the working
 * directory alone and never looks at parents.
 */
#include "config/link.h"

#include "config/files.h"
#include "config/path.h"
#include "sys/environment.h"
#include "sys/errno_error.h"
#include "sys/files.h"

namespace bk::config {
namespace {

// Home in two spellings, because a home given through a symbolic link differs as text from the
// resolved working directory. With no home known, is() answers false.
struct Home {
  std::string cleaned;
  std::string resolved;
  bool is(const std::string& d) const { return !cleaned.empty() && (d == cleaned || d == resolved); }
};

Home homeDir() {
  const std::string home = sys::homeDir();
  if (home.empty()) return {};
  Home h{cleanPath(home), home};
  h.resolved = sys::resolvedPath(h.cleaned);
  return h;
}

// Only a file of this user's that nobody else can change may choose the project and environment.
// The message goes on after the file's path, which the caller puts in front.
Status ownedByThisUserAlone(const sys::FileInfo& info) {
  if (!info.ownedByCurrentUser) {
    return Error(kUntrustedLink,
                 "belongs to another user, so it was not used: pass --project and --env, or run `brindlekeep "
                 "link` in a directory of your own");
  }
  if (info.writableByOthers) {
    return Error(kUntrustedLink,
                 "can be changed by other users, so it was not used: make it writable only by you (" +
                     std::string(sys::kHowToMakeWritableOnlyByYou) + "), or pass --project and --env");
  }
  return ok();
}

// A failed lookup counts as no entry, so the search goes on upwards.
bool hasEntry(const std::string& path) {
  Result<sys::EntryKind> kind = sys::entryKind(path);
  return kind && *kind != sys::EntryKind::kMissing;
}

}  // namespace

Result<FoundLink> findLink() {
  Result<std::string> wd = sys::workingDirectory();
  if (!wd) return std::move(wd).error();
  const Home home = homeDir();

  // Home and root are recognized by comparing strings, which needs the cleaned form.
  std::string current = cleanPath(*wd);
  while (true) {
    std::string path = joinPath(current, kLinkFileName);
    Result<std::string> data = readRegular(path, ownedByThisUserAlone);
    if (data) {
      Link link;
      if (Status s = json::decode(*data, link); !s) return s.error();
      return FoundLink{std::move(link), std::move(path)};
    }
    // Has to come before the next test, which would turn the refusal into a silent "no link".
    if (data.error().is(kUntrustedLink)) return Error(kUntrustedLink, path + " " + data.error().message());
    // Only a missing file lets the search continue; a directory of that name, for example, ends it
    // here.
    if (!data.error().is(sys::kNotFound)) return FoundLink{};
    // Tested after the read, so a link file in the repository root or in home itself still counts.
    if (hasEntry(joinPath(current, ".git")) || home.is(current)) return FoundLink{};
    std::string parent = parentDir(current);
    // parentDir("/") is "/" again; without this test the loop would never end at the root.
    if (parent == current) return FoundLink{};
    current = std::move(parent);
  }
}

Result<std::string> writeLink(std::string_view projectID, std::string_view environmentID) {
  const Link link{std::string(projectID), std::string(environmentID)};
  std::string data = json::encodeIndented(link);
  data.push_back('\n');

  const std::string name(kLinkFileName);
  Result<sys::EntryKind> kind = sys::entryKind(name);
  if (!kind) return std::move(kind).error();
  if (*kind != sys::EntryKind::kMissing && *kind != sys::EntryKind::kRegular) {
    return Error(name + " is not a regular file: remove it and run `brindlekeep link` again");
  }
  if (Status s = writeAtomic(".", ".brindlekeep-*.tmp", name, data); !s) return s.error();
  return name;
}

}  // namespace bk::config
