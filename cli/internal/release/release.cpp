#include "release/release.h"

#include <algorithm>
#include <map>
#include <set>

#include "config/files.h"
#include "crypto/sha256.h"
#include "devserver/forge/forge.h"
#include "encoding/hex.h"
#include "encoding/rfc3339.h"
#include "json/json.h"
#include "release/key_file.h"
#include "sys/files.h"
#include "update/extract.h"
#include "update/version.h"

namespace bk::release {

namespace {

// The program's own limits on what it downloads.
constexpr std::size_t kManifestLimit = 1048576;
constexpr std::size_t kSignatureLimit = 1024;
constexpr std::size_t kArchiveLimit = 209715200;

const std::set<std::string, std::less<>> kReleaseFiles = {"manifest.json", "manifest.json.sig", "SHA256SUMS"};

struct Split {
  std::string folder;
  std::string name;
};

Split split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool archiveName(std::string_view name) { return name.ends_with(".tar.gz") || name.ends_with(".zip"); }

std::string sha256Hex(std::string_view data) { return encoding::encodeHex(crypto::sha256(data)); }

// Up to `limit` bytes of a file; more is an error that names the limit.
Result<std::string> readUpTo(const std::string& path, std::size_t limit, std::string_view what) {
  auto data = sys::readRegularFile(path, limit + 1, config::privateFile);
  if (!data) return std::move(data).error();
  if (data->size() > limit) {
    return Error(path + " is larger than the " + std::to_string(limit) + " bytes the program accepts for " +
                 std::string(what));
  }
  return data;
}

// The manifest entry of the archive `name` holding `data`; os and arch come from the name.
Result<update::File> entryOf(const std::string& name, const std::string& data) {
  const Error misnamed(name +
                       ": the program takes only archives named brindlekeep_<os>_<arch>.tar.gz or .zip");
  constexpr std::string_view kPrefix = "brindlekeep_";
  if (!name.starts_with(kPrefix)) return misnamed;
  std::string_view platform = std::string_view(name).substr(kPrefix.size());
  platform.remove_suffix(name.ends_with(".zip") ? 4 : 7);
  const std::size_t sep = platform.find('_');
  if (sep == std::string_view::npos) return misnamed;
  update::File f{name, std::string(platform.substr(0, sep)), std::string(platform.substr(sep + 1)),
                 static_cast<int64_t>(data.size()), sha256Hex(data)};
  // The program's own test of an entry: name pattern, checksum form, size limits.
  update::Manifest alone;
  alone.Files = {f};
  if (auto accepted = alone.fileFor(f.OS, f.Arch); !accepted) {
    return Error::wrap(name + ": the program would refuse this archive: ", accepted.error());
  }
  return f;
}

// The program file inside an archive, taken out as the program takes it; errors name the archive.
Status holdsProgram(std::string_view data, const std::string& name, std::string_view os) {
  auto program = update::extract(data, name, os);
  if (program) return {};
  if (program.error().message().starts_with(name)) return std::move(program).error();
  return Error::wrap(name + ": ", program.error());
}

Status writeFile(const std::string& folder, const std::string& name, std::string_view data) {
  const std::string path = folder + "/" + name;
  if (Status s = sys::replaceFile(folder, "." + name + "-*.tmp", path, data); !s) {
    return Error::wrap("could not write " + path + ": ", s.error());
  }
  return {};
}

}  // namespace

Result<update::Manifest> makeRelease(const std::vector<std::string>& files, const ReleaseInfo& info,
                                     const crypto::CurveKey* key) {
  if (!update::parseVersion(info.version)) {
    return Error("\"" + info.version +
                 "\" is no release version: two or more parts separated by \".\", each 1 to 9 digits");
  }
  if (!encoding::parseRFC3339(info.builtAt)) return Error("\"" + info.builtAt + "\" is no RFC 3339 time");

  update::Manifest manifest;
  manifest.Version = info.version;
  manifest.Commit = info.commit;
  manifest.BuiltAt = info.builtAt;
  std::map<std::string, std::string> sums;  // name -> SHA-256, in name order
  std::map<std::string, std::string> platforms;
  std::string folder;
  for (const std::string& path : files) {
    const auto [where, name] = split(path);
    if (folder.empty()) folder = where;
    if (sys::resolvedPath(where) != sys::resolvedPath(folder)) {
      return Error(path + " is not in " + folder +
                   ": a release is made in the one folder that holds its files");
    }
    if (kReleaseFiles.contains(name)) return Error(path + ": the release tool writes this file itself");
    if (sums.contains(name)) return Error(path + " is named twice");
    auto data = readUpTo(path, archiveName(name) ? kArchiveLimit : SIZE_MAX - 1, "an archive");
    if (!data) return std::move(data).error();
    sums[name] = sha256Hex(*data);
    if (!archiveName(name)) continue;
    auto entry = entryOf(name, *data);
    if (!entry) return std::move(entry).error();
    const std::string platform = entry->OS + "/" + entry->Arch;
    if (auto [other, added] = platforms.emplace(platform, name); !added) {
      return Error(name + " and " + other->second + " are both for " + platform +
                   ", and the program only ever takes the first");
    }
    if (Status s = holdsProgram(*data, name, entry->OS); !s) return std::move(s).error();
    manifest.Files.push_back(std::move(*entry));
  }
  if (manifest.Files.empty()) return Error("a release needs at least one archive (.tar.gz or .zip)");
  std::sort(manifest.Files.begin(), manifest.Files.end(),
            [](const update::File& a, const update::File& b) { return a.Name < b.Name; });

  const std::string manifestText = json::encodeIndented(manifest) + "\n";
  const std::string signature =
      devserver::Base64(devserver::ed25519Sign(key, crypto::asBytes(manifestText))) + "\n";
  sums["manifest.json"] = sha256Hex(manifestText);
  sums["manifest.json.sig"] = sha256Hex(signature);
  std::string sumsText;
  for (const auto& [name, sum] : sums) sumsText += sum + "  " + name + "\n";  // as sha256sum writes them

  for (const auto& [name, data] : {std::pair<std::string, std::string_view>{"manifest.json", manifestText},
                                   {"manifest.json.sig", signature},
                                   {"SHA256SUMS", sumsText}}) {
    if (Status s = writeFile(folder, name, data); !s) return std::move(s).error();
  }
  return checkRelease(folder, publicKeyText(key));
}

Result<update::Manifest> checkRelease(const std::string& folder, std::string_view keys) {
  auto manifestText = readUpTo(folder + "/manifest.json", kManifestLimit, "a manifest");
  if (!manifestText) return std::move(manifestText).error();
  auto signature = readUpTo(folder + "/manifest.json.sig", kSignatureLimit, "a signature");
  if (!signature) return std::move(signature).error();
  auto manifest = update::verify(*manifestText, *signature, keys);
  if (!manifest) return std::move(manifest).error();
  if (manifest->Files.empty()) return Error("the manifest lists no archives");

  for (const update::File& listed : manifest->Files) {
    const std::string platform = listed.OS + "/" + listed.Arch;
    auto chosen = manifest->fileFor(listed.OS, listed.Arch);
    if (!chosen) return std::move(chosen).error();
    if (chosen->Name != listed.Name || chosen->SHA256 != listed.SHA256 || chosen->Size != listed.Size) {
      return Error(listed.Name + " is a second entry for " + platform + ", which the program never looks at");
    }
    const std::string path = folder + "/" + listed.Name;
    auto data =
        readUpTo(path, static_cast<std::size_t>(listed.Size), "this archive (its size in the manifest)");
    if (!data) return std::move(data).error();
    if (data->size() != static_cast<std::size_t>(listed.Size) || sha256Hex(*data) != listed.SHA256) {
      return Error(listed.Name + " does not match the checksum in the signed manifest");
    }
    if (Status s = holdsProgram(*data, listed.Name, listed.OS); !s) return std::move(s).error();
  }
  return manifest;
}

}  // namespace bk::release
