// Text fitted to a width at word boundaries, for help read at a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bk::text {

// Whatever the width, a wrapped line leaves at least this many characters for its words.
inline constexpr size_t kNarrowestText = 20;

// `line` (without a line feed) as lines of at most `width` characters, each ending in a line feed.
// The first `indent` characters stay as they are (a label padded to its column, or the leading
// blanks); the words after them follow in order, every line after the first starting with
// `indent` blanks. Words are separated by blanks outside [brackets], so "[--env E]" stays whole;
// a word longer than a line gets a line of its own. Widths count characters, not bytes.
std::string wrap(std::string_view line, size_t indent, size_t width);

}  // namespace bk::text
