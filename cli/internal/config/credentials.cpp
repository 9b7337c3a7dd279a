/*
 * Saves, loads and deletes this device's sign-in record as one JSON file. Saving goes through
 * prepareDir and an atomic replacement, while loading and deleting only look up the directory and
 * create nothing. The serialized text is held in WipedText, so it is wiped on each way out of the
 * function that holds it.
 */
#include "config/credentials.h"

#include <string_view>

#include "config/dir.h"
#include "config/files.h"
#include "config/path.h"
#include "crypto/secret_bytes.h"
#include "sys/errno_error.h"
#include "sys/files.h"

namespace bk::config {
namespace {

constexpr std::string_view kFileName = "credentials.json";
constexpr std::string_view kTempPrefix = "credentials-";
constexpr std::string_view kTempSuffix = ".tmp";

// The file holds the device token and the private keys: its bytes don't outlive their use.
struct WipedText {
  std::string text;
  ~WipedText() { crypto::wipe(text); }
};

// Removes the temporary files of interrupted saves: "credentials-*.tmp" and "credentials.json.tmp".
void removeStrayTemps(const std::string& directory) {
  for (const sys::DirectoryEntry& entry : sys::directoryEntries(directory)) {
    const std::string_view name = entry.name;
    // "credentials-.tmp", at 12 + 4 characters, is the shortest name that matches.
    if (name.size() >= kTempPrefix.size() + kTempSuffix.size() && name.starts_with(kTempPrefix) &&
        name.ends_with(kTempSuffix)) {
      (void)sys::removeFile(joinPath(directory, name));
    }
  }
  (void)sys::removeFile(joinPath(directory, std::string(kFileName) + ".tmp"));
}

}  // namespace

Error notSignedIn() { return Error(kNotSignedIn, "not signed in: run `brindlekeep login` first"); }

Result<std::string> credentialsPath() {
  Result<std::string> d = dir();
  if (!d) return d;
  return joinPath(*d, kFileName);
}

Result<Credentials> loadCredentials() {
  Result<std::string> path = credentialsPath();
  if (!path) return std::move(path).error();
  Result<std::string> data = readRegular(*path, privateFile);
  if (!data) {
    if (data.error().is(sys::kNotFound)) return notSignedIn();
    return std::move(data).error();
  }
  // Takes over the text before decoding, so that it is wiped after a failed decode too.
  const WipedText text{std::move(*data)};
  Credentials record;
  if (!json::decode(text.text, record) || record.Token.empty()) return notSignedIn();
  return record;
}

Result<std::string> saveCredentials(const Credentials& record) {
  Result<std::string> d = prepareDir();
  if (!d) return d;
  std::string path = joinPath(*d, kFileName);
  const WipedText encoded{json::encodeIndented(record)};
  // The pattern must keep the prefix and suffix that removeStrayTemps looks for, or interrupted
  // saves would survive a sign-out.
  if (Status s = writeAtomic(*d, "credentials-*.tmp", path, encoded.text); !s) return s.error();
  return path;
}

Status deleteCredentials() {
  Result<std::string> d = dir();
  if (!d) return d.error();
  const std::string path = joinPath(*d, kFileName);
  // The record goes first. A missing one still lets the temporary files be cleaned up, but another
  // failure returns at once and leaves them in place.
  if (Status s = sys::removeFile(path); !s && !s.error().is(sys::kNotFound)) return s;
  removeStrayTemps(*d);
  return ok();
}

}  // namespace bk::config
