// The signed release manifest ("manifest.json" with "manifest.json.sig") and the choice of the
// archive for one platform.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "errors/errors.h"
#include "json/json.h"

namespace bk::update {

// One published archive.
struct File {
  std::string Name;  // file name under "/downloads/"
  std::string OS;
  std::string Arch;
  int64_t Size = 0;
  std::string SHA256;  // 64 lower-case hex digits

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"name", &File::Name}, json::Field{"os", &File::OS},
                      json::Field{"arch", &File::Arch}, json::Field{"size", &File::Size},
                      json::Field{"sha256", &File::SHA256}};
  }
};

struct Manifest {
  std::string Version;
  std::string Commit;   // read, not used
  std::string BuiltAt;  // read, not used
  std::vector<File> Files;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"version", &Manifest::Version}, json::Field{"commit", &Manifest::Commit},
                      json::Field{"builtAt", &Manifest::BuiltAt}, json::Field{"files", &Manifest::Files}};
  }

  // The first entry for this platform, if it is well formed. Later entries for the same
  // platform are never looked at.
  Result<File> fileFor(std::string_view os, std::string_view arch) const;
};

using PublicKey = std::array<uint8_t, 32>;

// The keys of a built-in key list: comma-separated standard base64, spaces around entries and
// empty entries ignored.
Result<std::vector<PublicKey>> trustedKeys(std::string_view list);

// The manifest, once its exact bytes carry a signature from one of the keys in `keyList`.
// Nothing in the manifest is looked at before that.
Result<Manifest> verify(std::string_view manifest, std::string_view signature, std::string_view keyList);

}  // namespace bk::update
