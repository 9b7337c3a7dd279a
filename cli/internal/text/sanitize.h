// The filter for every outside text (server names, e-mails, URLs, file contents, error messages)
// before it reaches the terminal: no control character gets through and no value can break a
// line the program did not break.
#pragma once

#include <string>
#include <string_view>

namespace bk::text {

// What happens to a line feed: most outside text goes on one line of ours, so it is escaped.
enum class LineBreaks { escape, keep };

// Each invalid UTF-8 byte, each C0 control other than tab and line feed, DEL, each C1 control
// and each bidirectional embedding, override or isolate control (U+202A to U+202E, U+2066 to
// U+2069, which could reorder what a line shows) becomes "?"; a tab becomes a space; a line feed
// is kept with LineBreaks::keep and becomes the two characters `\n` otherwise. Everything else,
// right-to-left text included, is copied unchanged.
std::string sanitize(std::string_view s, LineBreaks breaks = LineBreaks::escape);

}  // namespace bk::text
