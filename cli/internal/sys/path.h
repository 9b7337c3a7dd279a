// How this platform spells paths: which characters separate elements and how much of a path is
// its root ("/" on POSIX; "C:\", "\" or "\\server\share\" on Windows).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bk::sys {

// The separator written between path elements.
extern const char kPathSeparator;

bool isPathSeparator(char c);

// The length of the root at the front of `path`, separators after it included; 0 for a relative
// path.
size_t rootLength(std::string_view path);

// Where the last element of `path` starts, as written (nothing is cleaned: with ".." after a link a
// cleaned path could name another directory); path.size() when it ends in a separator.
size_t lastElementStart(std::string_view path);

// Everything before the last element, as written and without the separator that ends it: "." for
// a lone name, the root for a name right under it.
std::string directoryPart(std::string_view path);

}  // namespace bk::sys
