// The %q form of a text in messages: double quotes around it, with backslash escapes for the
// quote, the backslash and everything that is not printable.
#pragma once

#include <string>
#include <string_view>

namespace bk::text {

// True for letters, marks, numbers, punctuation and symbols (Unicode general categories L, M, N,
// P, S) and for the ASCII space; false for every other space, control, format, private-use,
// surrogate and unassigned code point.
bool isPrint(char32_t r);

// `s` in double quotes. `"` and `\` are escaped; \a \b \f \n \r \t \v stand for themselves;
// other C0 controls and DEL become \xNN, as does each byte of invalid UTF-8; other characters
// that are not printable become \uNNNN or \UNNNNNNNN (lower-case hex).
std::string quote(std::string_view s);

}  // namespace bk::text
