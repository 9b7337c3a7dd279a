// How this platform spells paths: which characters separate elements and how much of a path is
// its root ("/" on POSIX; "C:\", "\" or "\\server\share\" on Windows).
#pragma once

#include <cstddef>
#include <string_view>

namespace bk::sys {

// The separator written between path elements.
extern const char kPathSeparator;

bool isPathSeparator(char c);

// The length of the root at the front of `path`, separators after it included; 0 for a relative
// path.
size_t rootLength(std::string_view path);

}  // namespace bk::sys
