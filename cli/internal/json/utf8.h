// UTF-8 validation by the Unicode well-formedness table (no overlongs, no surrogates, at most
// U+10FFFF), reporting each invalid byte on its own.
#pragma once

#include <string>
#include <string_view>

namespace bk::json {

// The length (1 to 4) of the well-formed character at the start of `s`, or 0 when its first
// byte does not begin one (then that single byte is invalid).
size_t ValidSequenceLength(std::string_view s);

// `s` with each invalid byte replaced by U+FFFD; returns false (leaving `out` empty) when
// `s` is already valid, so the caller can use it unchanged.
bool ReplaceInvalid(std::string_view s, std::string& out);

}  // namespace bk::json
