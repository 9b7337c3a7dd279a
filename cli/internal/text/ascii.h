// ASCII-only case folding, for the parts of URLs and command words that are case-insensitive in
// ASCII alone (schemes, host names, flag and command names).
#pragma once

#include <string>
#include <string_view>

namespace bk::text {

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `s` with A-Z lower-cased and every other byte as it is.
std::string lowerAscii(std::string_view s);

}  // namespace bk::text
