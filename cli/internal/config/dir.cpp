/*
 * Finds the configuration directory and makes it ready for saving. dir() only computes the path;
 * prepareDir() builds on it, creates the directory, refuses a link and then clears out old
 * temporary files. That cleanup is best effort: a file that cannot be removed does not fail the
 * save.
 */
#include "config/dir.h"

#include <array>
#include <chrono>

#include "config/path.h"
#include "sys/environment.h"
#include "sys/files.h"

namespace bk::config {
namespace {

// The files saved here. An interrupted save (a killed invocation) leaves "<name>-<digits>.tmp".
constexpr std::array<std::string_view, 3> kSavedFiles = {"credentials", "known-identities", "update.json"};
// No save in progress in another invocation is anywhere near this old.
constexpr std::chrono::hours kAbandonedAfter{1};

bool abandonedSaveName(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.ends_with(kSuffix)) return false;
  name.remove_suffix(kSuffix.size());
  // The last dash is the one that counts, since a saved name may hold one itself:
  // "known-identities-17" splits into "known-identities" and "17".
  const size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || dash + 1 == name.size()) return false;
  for (const char c : name.substr(dash + 1)) {
    if (c < '0' || c > '9') return false;
  }
  for (const std::string_view saved : kSavedFiles) {
    // The part before the dash must match in full, so "notes-123.tmp" is kept.
    if (name.substr(0, dash) == saved) return true;
  }
  return false;
}

void removeAbandonedSaves(const std::string& directory) {
  const auto cutoff = std::chrono::system_clock::now() - kAbandonedAfter;
  for (const sys::DirectoryEntry& entry : sys::directoryEntries(directory)) {
    // Age protects a save still running elsewhere: a temporary file 59 minutes old stays, one of
    // 61 minutes goes.
    if (entry.kind == sys::EntryKind::kRegular && entry.modified < cutoff && abandonedSaveName(entry.name)) {
      (void)sys::removeFile(joinPath(directory, entry.name));
    }
  }
}

}  // namespace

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
  // Needed after a successful creation too, because a link to an existing directory gets that far.
  Result<sys::EntryKind> kind = sys::entryKind(*d);
  if (!kind) return std::move(kind).error();
  if (*kind != sys::EntryKind::kDirectory) {
    return Error(*d + " is not a directory: credentials are not saved through links");
  }
  // Comes after the check, so nothing is removed through a link.
  removeAbandonedSaves(*d);
  return d;
}

}  // namespace bk::config
