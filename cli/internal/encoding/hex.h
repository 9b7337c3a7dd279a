// Lower-case hexadecimal, as the test vectors and digests are written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bk::encoding {

std::string encodeHex(std::span<const uint8_t> bytes);

// Accepts either letter case; nullopt for an odd length or a character that is not a hex digit.
std::optional<std::vector<uint8_t>> decodeHex(std::string_view text);

}  // namespace bk::encoding
