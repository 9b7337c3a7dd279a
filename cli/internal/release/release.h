// A release folder as the release server publishes it under "/downloads/": the archives, the
// manifest that lists them ("manifest.json"), its signature ("manifest.json.sig") and the
// checksums of everything ("SHA256SUMS"). Made and checked with the program's own rules: an
// archive the program would refuse is refused here, and a folder passes the check only if the
// program would verify its manifest and install each of its archives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crypto/curve_key.h"
#include "errors/errors.h"
#include "update/manifest.h"

namespace bk::release {

// What a manifest says about the release besides its archives.
struct ReleaseInfo {
  std::string version;  // a version text the program accepts, such as 2026.12.6.37
  std::string commit;   // may be empty
  std::string builtAt;  // RFC 3339
};

// Writes manifest.json (its archives in name order), manifest.json.sig signed with `key`, and
// SHA256SUMS into the folder that holds all of `files`, then checks the folder with the key's
// public half. Files named like an archive (".tar.gz", ".zip") go into the manifest and must be
// named "brindlekeep_<os>_<arch>" as the program requires, one for each platform; other files
// (the Debian package) are listed in SHA256SUMS only.
Result<update::Manifest> makeRelease(const std::vector<std::string>& files, const ReleaseInfo& info,
                                     const crypto::CurveKey* key);

// Checks a release folder as the program would see it: the manifest's signature against the
// trusted key list `keys` (the build's form), then each archive it lists: the entry the program
// would choose for its platform, its size and checksum, and the program file inside it.
Result<update::Manifest> checkRelease(const std::string& folder, std::string_view keys);

}  // namespace bk::release
