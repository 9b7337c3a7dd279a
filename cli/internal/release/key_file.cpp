#include "release/key_file.h"

#include "config/files.h"
#include "crypto/pkcs8.h"
#include "crypto/secret_bytes.h"
#include "devserver/forge/forge.h"
#include "encoding/base64.h"
#include "sys/files.h"

namespace bk::release {

namespace {

constexpr std::string_view kBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END PRIVATE KEY-----";

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string keyFileText(const crypto::CurveKey* key) {
  const crypto::SecretBytes der = devserver::pkcs8(key);
  std::string body = encoding::encodeBase64(der.span(), encoding::Base64::kStandard);
  std::string text = std::string(kBegin) + "\n";
  for (std::size_t at = 0; at < body.size(); at += 64) text += body.substr(at, 64) + "\n";
  text += std::string(kEnd) + "\n";
  crypto::wipe(body);
  return text;
}

Result<crypto::PrivateKey> parseKeyFile(std::string_view text) {
  const Error notAKey("not an Ed25519 private key in PEM form (-----BEGIN PRIVATE KEY-----)");
  // Lines, each without its line break (LF or CRLF); blank lines around the block are allowed.
  std::string body;
  enum { before, inside, after } where = before;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (where == before) {
      if (line == kBegin) {
        where = inside;
      } else if (!line.empty()) {
        return notAKey;
      }
    } else if (where == inside) {
      if (line == kEnd) {
        where = after;
      } else {
        body += line;
      }
    } else if (!line.empty()) {
      crypto::wipe(body);
      return notAKey;
    }
  }
  if (where != after) {
    crypto::wipe(body);
    return notAKey;
  }
  const auto size = encoding::base64DecodedSize(body, encoding::Base64::kStandard);
  crypto::SecretBytes der(size.value_or(0));
  const bool decoded = size && encoding::decodeBase64Into(body, encoding::Base64::kStandard, der.span());
  crypto::wipe(body);
  if (!decoded) return notAKey;
  crypto::PrivateKey key = crypto::parsePkcs8(der.span());
  if (!key || !crypto::isEd25519(key.get())) return notAKey;
  return key;
}

Result<std::string> writeNewKeyFile(const std::string& path) {
  auto kind = sys::entryKind(path);
  if (!kind) return Error::wrap("could not write " + path + ": ", kind.error());
  if (*kind != sys::EntryKind::kMissing) {
    return Error(path + " already exists; a release key is never overwritten");
  }
  const crypto::PrivateKey key = devserver::newEd25519Key();
  std::string text = keyFileText(key.get());
  const Status written = config::writeAtomic(directoryOf(path), ".brindlekeep-release-key-*", path, text);
  crypto::wipe(text);
  if (!written) return Error::wrap("could not write " + path + ": ", written.error());
  return publicKeyText(key.get());
}

Result<crypto::PrivateKey> readKeyFile(const std::string& path) {
  auto text = sys::readRegularFile(path, 4096, config::privateFile);
  if (!text) return Error::wrap("could not read the release key: ", text.error());
  auto key = parseKeyFile(*text);
  crypto::wipe(*text);
  if (!key) return Error::wrap(path + ": ", key.error());
  return key;
}

std::string publicKeyText(const crypto::CurveKey* key) {
  return encoding::encodeBase64(devserver::publicKeyOf(key), encoding::Base64::kStandard);
}

}  // namespace bk::release
