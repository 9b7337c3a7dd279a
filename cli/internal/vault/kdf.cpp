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
  std::optional<SecretBytes> out = HkdfSha256(key, {}, AsBytes(info), kKeySize);
  if (!out) ProgrammingError("vault: key derivation failed");
  return std::move(*out);
}

std::string PinCheck(std::span<const uint8_t> key) {
  return encoding::EncodeBase64(HKDF(key, label::kPinCheck), encoding::Base64::kStandard);
}

}  // namespace bk::vault
