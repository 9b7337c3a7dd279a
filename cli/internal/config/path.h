// Lexical path handling: no file system access, no link resolution.
#pragma once

#include <string>
#include <string_view>

namespace bk::config {

// The shortest equivalent path: repeated slashes merged, "." elements removed, ".." elements
// removed with the element before them, ".." at the root dropped; "." for an empty result.
std::string cleanPath(std::string_view path);

// The non-empty parts joined with "/" and cleaned; empty when all parts are empty.
std::string joinPath(std::string_view a, std::string_view b);

// Everything but the last element, cleaned ("/" for "/", "." for a lone name).
std::string parentDir(std::string_view path);

}  // namespace bk::config
