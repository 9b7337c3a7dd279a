// Test scaffolding: text as a Windows tool saves it in UTF-16, byte order mark first.
#pragma once

#include <string>
#include <string_view>

namespace bk::testsupport {

enum class ByteOrder { kLittleEndian, kBigEndian };

inline std::string utf16File(std::u16string_view text, ByteOrder order) {
  std::string out;
  for (const char16_t unit : u"\uFEFF" + std::u16string(text)) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += order == ByteOrder::kLittleEndian ? std::string{low, high} : std::string{high, low};
  }
  return out;
}

}  // namespace bk::testsupport
