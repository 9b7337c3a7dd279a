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
    if (!r.valid || r.value <= 0x9F) {  // a bad byte or a C1 control
      out.push_back('?');
    } else {
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  return out;
}

}  // namespace bk::text
