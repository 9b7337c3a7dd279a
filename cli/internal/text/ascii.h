// ASCII-only case mapping, for the parts of URLs and command words that are case-insensitive in
// ASCII alone (schemes, host names, flag and command names) and for names already known to be ASCII.
#pragma once

#include <string>
#include <string_view>

namespace bk::text {

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `s` with A-Z lower-cased and every other byte as it is.
std::string lowerAscii(std::string_view s);

// True when every byte of `s` is below 0x80.
bool isAscii(std::string_view s);

}  // namespace bk::text
