/*
 * Filters a string in one pass: ASCII bytes are decided directly, while longer sequences go
 * through decodeRune and are either copied whole or replaced by a single question mark.
 */
#include "text/sanitize.h"

#include "text/utf8.h"

namespace bk::text {

std::string sanitize(std::string_view s, LineBreaks breaks) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {  // ASCII needs no decoding
      if (c == '\n') {
        out += breaks == LineBreaks::keep ? "\n" : "\\n";
      } else if (c == '\t') {
        out.push_back(' ');
      } else if (c < 0x20 || c == 0x7F) {
        out.push_back('?');
      } else {
        out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    const text::Rune r = text::decodeRune(s.substr(i));
    const bool reorders =
        (r.value >= 0x202A && r.value <= 0x202E) || (r.value >= 0x2066 && r.value <= 0x2069);
    // ASCII has been dealt with above, so a valid value here is at least 0x80 and the one bound
    // 0x9F selects just the C1 range.
    if (!r.valid || r.value <= 0x9F || reorders) {  // a bad byte, a C1 control or a bidi control
      out.push_back('?');
    } else {
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  return out;
}

}  // namespace bk::text
