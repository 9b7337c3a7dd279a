/*
 * Derives fixed-size keys from a key and a label, and encodes one of them as a text check value.
 */
#include "vault/kdf.h"

#include "encoding/base64.h"
#include "vault/binding.h"
#include "vault/errors.h"
#include "vault/labels.h"
#include "vault/primitives.h"

namespace bk::vault {

SecretBytes HKDF(std::span<const uint8_t> key, std::string_view label) {
  std::string info;
  info.reserve(kLabelPrefix.size() + label.size());
  info.append(kLabelPrefix).append(label);
  std::optional<SecretBytes> out = hkdfSha256(key, {}, asBytes(info), kKeySize);
  // The output length is constant, so failure counts as a programming error, not a Result.
  if (!out) programmingError("vault: key derivation failed");
  return std::move(*out);
}

std::string pinCheck(std::span<const uint8_t> key) {
  return encoding::encodeBase64(HKDF(key, label::kPinCheck), encoding::Base64::kStandard);
}

}  // namespace bk::vault
