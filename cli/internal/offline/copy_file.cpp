#include "offline/copy_file.h"

#include "crypto/hmac.h"
#include "encoding/base64.h"
#include "encoding/hex.h"
#include "encoding/rfc3339.h"

namespace bk::offline {
namespace {

constexpr std::string_view kKeyLabel = "brindlekeep saved copy 1";
constexpr std::string_view kHolderLabel = "holder";

crypto::Digest sealOf(Copy copy, const CopyKey& key) {
  copy.Seal.clear();
  const std::string unsealed = json::encodeIndented(copy);
  return crypto::hmacSha256(key.key, crypto::asBytes(unsealed));
}

Error notACopy(std::string why) { return Error(kNotACopy, std::move(why)); }

}  // namespace

CopyKey copyKey(std::string_view bearerToken) {
  std::optional<crypto::SecretBytes> key =
      crypto::hkdfSha256(crypto::asBytes(bearerToken), {}, crypto::asBytes(kKeyLabel), 32);
  const crypto::Digest holder = crypto::hmacSha256(*key, crypto::asBytes(kHolderLabel));
  return {std::move(*key), encoding::encodeHex(std::span(holder).first(16))};
}

std::string sealCopy(Copy copy, const CopyKey& key) {
  copy.Holder = key.holder;
  const crypto::Digest seal = sealOf(copy, key);
  copy.Seal = encoding::encodeBase64(seal, encoding::Base64::kStandard);
  return json::encodeIndented(copy) + "\n";
}

Result<Copy> parseCopy(std::string_view bytes) {
  Copy copy;
  copy.Format = 0;
  if (Status s = json::decode(bytes, copy); !s) return notACopy(s.error().message());
  if (copy.Format != kCopyFormat) return notACopy("unknown format " + std::to_string(copy.Format));
  // Only the exact bytes sealCopy writes: no member in another letter case, given twice, left out
  // or added, no other spacing, no invalid UTF-8 made good.
  if (json::encodeIndented(copy) + "\n" != bytes) return notACopy("not in the form this program writes");
  if (!encoding::parseRFC3339(copy.SavedAt) || !copy.SavedAt.ends_with('Z')) return notACopy("bad time");
  if (copy.Seal.size() != 44) return notACopy("bad seal");
  return copy;
}

bool sealedWith(const Copy& copy, const CopyKey& key) {
  if (copy.Holder != key.holder) return false;
  std::optional<std::vector<uint8_t>> seal = encoding::decodeBase64(copy.Seal, encoding::Base64::kStandard);
  if (!seal) return false;
  const crypto::Digest wanted = sealOf(copy, key);
  return crypto::constantTimeEqual(*seal, wanted);
}

}  // namespace bk::offline
