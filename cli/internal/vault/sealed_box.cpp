/*
 * Opens a sealed box by decoding the base64, checking version, key type and length, and handing
 * the parts to HPKE, with one identical error for every failure.
 */
#include "vault/sealed_box.h"

#include "encoding/base64.h"
#include "vault/errors.h"
#include "vault/hpke.h"

namespace bk::vault {

Result<SecretBytes> open(const CurveKey* private_key, std::string_view sealed, std::string_view binding) {
  const std::optional<std::vector<uint8_t>> raw = encoding::decodeBase64(sealed, encoding::Base64::kStandard);
  if (!raw || raw->empty() || (*raw)[0] != kSealedBoxVersion || !isX25519(private_key))
    return decryptionFailed();
  const std::span<const uint8_t> bytes(*raw);
  // The shortest box holds an empty plaintext; anything shorter would put the subspans below out
  // of range.
  if (bytes.size() < 1 + hpke::kEncSize + AesGcm::kTagSize) return decryptionFailed();
  std::optional<SecretBytes> plaintext = hpke::open(private_key, bytes.subspan(1, hpke::kEncSize),
                                                    asBytes(binding), {}, bytes.subspan(1 + hpke::kEncSize));
  if (!plaintext) return decryptionFailed();
  return std::move(*plaintext);
}

}  // namespace bk::vault
