/*
 * Checks UUID text by position and digit, and builds new UUIDs as 16 bytes that are then written
 * out as hex with hyphens.
 */
#include "encoding/uuid.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "crypto/random.h"

namespace bk::encoding {
namespace {

// Every item's id is checked, so hex digits are found by table.
constexpr std::array<bool, 256> kIsHexDigit = [] {
  std::array<bool, 256> hex{};
  for (unsigned c = 0; c < 256; ++c)
    hex[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return hex;
}();

}  // namespace

bool isUUID(std::string_view s) {
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    // The cast keeps a negative `char` from becoming an index outside the table.
    if (i != 8 && i != 13 && i != 18 && i != 23 && !kIsHexDigit[static_cast<unsigned char>(s[i])])
      return false;
  }
  return true;
}

Result<std::string> newUUIDv7() {
  std::array<uint8_t, 16> b{};
  // Fills bytes 6 to 15; this comes before the version and variant bits are set, or it would
  // overwrite them.
  crypto::randomBytes(std::span(b).subspan(6));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  const auto t = static_cast<uint64_t>(ms);
  // Highest byte first, so the text of ids from different milliseconds sorts by time.
  for (int i = 0; i < 6; ++i) b[i] = static_cast<uint8_t>(t >> (40 - 8 * i));
  b[6] = static_cast<uint8_t>(0x70 | (b[6] & 0x0F));  // version 7
  // Keeps six random bits: 0xFF becomes 0xBF.
  b[8] = static_cast<uint8_t>(0x80 | (b[8] & 0x3F));  // RFC 9562 variant

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0xF]);
  }
  return out;
}

}  // namespace bk::encoding
