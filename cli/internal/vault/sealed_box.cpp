#include "vault/sealed_box.h"

#include "encoding/base64.h"
#include "vault/errors.h"
#include "vault/hpke.h"

namespace bk::vault {

Result<SecretBytes> Open(const EVP_PKEY* private_key, std::string_view sealed, std::string_view binding) {
  const std::optional<std::vector<uint8_t>> raw = encoding::DecodeBase64(sealed, encoding::Base64::kStandard);
  if (!raw || raw->empty() || (*raw)[0] != kSealedBoxVersion || !IsX25519(private_key))
    return DecryptionFailed();
  const std::span<const uint8_t> bytes(*raw);
  if (bytes.size() < 1 + hpke::kEncSize + AesGcm::kTagSize) return DecryptionFailed();
  std::optional<SecretBytes> plaintext = hpke::Open(private_key, bytes.subspan(1, hpke::kEncSize),
                                                    AsBytes(binding), {}, bytes.subspan(1 + hpke::kEncSize));
  if (!plaintext) return DecryptionFailed();
  return std::move(*plaintext);
}

}  // namespace bk::vault
