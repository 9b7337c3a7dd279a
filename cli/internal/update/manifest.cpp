/*
 * Turns downloaded manifest bytes into a Manifest only after a signature check, then picks one
 * archive entry from it. verify parses the key list, decodes the signature and tries the keys in
 * turn; the JSON and its version are read only once a key accepts. File entries are not checked at
 * that point: fileFor validates just the entry it is about to return, so a bad entry for another
 * platform does not block this one.
 */
#include "update/manifest.h"

#include "crypto/ed25519.h"
#include "encoding/base64.h"
#include "text/quote.h"
#include "text/space.h"
#include "update/version.h"

namespace bk::update {

namespace {

constexpr int64_t kMaxArchiveSize = 209715200;  // 200 MiB

bool assetName(std::string_view name) {
  // ^brindlekeep_[a-z0-9]+_[a-z0-9]+\.(tar\.gz|zip)$
  constexpr std::string_view kPrefix = "brindlekeep_";
  // substr stops at the end of the string, so a name shorter than the prefix simply compares
  // unequal.
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  name.remove_prefix(kPrefix.size());
  if (name.ends_with(".tar.gz")) {
    name.remove_suffix(7);
  } else if (name.ends_with(".zip")) {
    name.remove_suffix(4);
  } else {
    return false;
  }
  auto word = [](std::string_view w) {
    if (w.empty()) return false;
    for (const char c : w) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
  };
  // The first underscore splits the two words, and word refuses underscores, so "windows_amd_64"
  // fails on its second word "amd_64".
  const std::size_t sep = name.find('_');
  return sep != std::string_view::npos && word(name.substr(0, sep)) && word(name.substr(sep + 1));
}

bool checksum(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Result<std::vector<PublicKey>> trustedKeys(std::string_view list) {
  std::vector<PublicKey> keys;
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view entry = text::trimSpace(list.substr(0, comma));
    if (!entry.empty()) {
      PublicKey key;
      // The decoded size must equal the 32-byte array's before anything is written into it. One
      // bad entry fails the whole list, even next to good keys.
      if (encoding::base64DecodedSize(entry, encoding::Base64::kStandard) != key.size() ||
          !encoding::decodeBase64Into(entry, encoding::Base64::kStandard, key)) {
        return Error("an update signing key built into this CLI is malformed");
      }
      keys.push_back(key);
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return keys;
}

Result<Manifest> verify(std::string_view manifest, std::string_view signature, std::string_view keyList) {
  auto keys = trustedKeys(keyList);
  if (!keys) return std::move(keys).error();
  if (keys->empty()) return Error("this CLI has no update signing key built in");

  const Error invalid("the update manifest's signature is not valid");
  const std::string_view sigText = text::trimSpace(signature);
  std::array<uint8_t, 64> sig;
  if (encoding::base64DecodedSize(sigText, encoding::Base64::kStandard) != sig.size() ||
      !encoding::decodeBase64Into(sigText, encoding::Base64::kStandard, sig)) {
    return invalid;
  }
  // The signature covers the bytes exactly as received, so the manifest must not be trimmed or
  // reformatted on its way here.
  const std::span<const uint8_t> message(reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size());
  bool accepted = false;
  for (const PublicKey& key : *keys) {
    if (crypto::ed25519Verify(key, message, sig)) {
      accepted = true;
      break;
    }
  }
  if (!accepted) return invalid;

  Manifest m;
  if (Status s = json::decode(manifest, m); !s) {
    return Error::wrap("the update manifest is malformed: ", s.error());
  }
  // A manifest with no version field leaves Version empty, which is refused here too.
  if (!parseVersion(m.Version)) {
    return Error("the update manifest has an invalid version " + text::quote(m.Version));
  }
  return m;
}

Result<File> Manifest::fileFor(std::string_view os, std::string_view arch) const {
  for (const File& f : Files) {
    if (f.OS != os || f.Arch != arch) continue;
    // Source::download puts Name into the request path and takes Size as its byte limit, so both
    // are bounded before the entry is handed out.
    if (!assetName(f.Name) || !checksum(f.SHA256) || f.Size < 1 || f.Size > kMaxArchiveSize) {
      return Error("the update manifest's entry for " + std::string(os) + "/" + std::string(arch) +
                   " is malformed");
    }
    return f;
  }
  return Error("no build of version " + Version + " is published for " + std::string(os) + "/" +
               std::string(arch));
}

}  // namespace bk::update
