// Base64 in the four variants the formats use, decoded strictly: the exact alphabet, "=" padding
// exactly where the variant needs it and nowhere else, zero bits in the unused tail of the last
// character, and no white space skipped anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bk::encoding {

enum class Base64 {
  kStandard,          // "+" "/", padded with "="
  kStandardUnpadded,  // "+" "/", no "="
  kUrlSafe,           // "-" "_", padded with "="
  kUrlSafeUnpadded,   // "-" "_", no "="
};

std::string encodeBase64(std::span<const uint8_t> bytes, Base64 variant);

// The number of bytes `text` decodes to, judged by its length and padding alone, or nullopt when
// no text of that shape is valid in the variant.
std::optional<size_t> base64DecodedSize(std::string_view text, Base64 variant);

// Decodes into `out`, which must be exactly base64DecodedSize(text) bytes long. Lets callers decode
// straight into a buffer of their choosing (a wiped one for key material). False when invalid.
bool decodeBase64Into(std::string_view text, Base64 variant, std::span<uint8_t> out);

std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text, Base64 variant);

}  // namespace bk::encoding
