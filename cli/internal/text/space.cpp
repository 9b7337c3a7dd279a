#include "text/space.h"

#include "text/unicode.h"
#include "text/utf8.h"

namespace bk::text {

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    const Rune r = decodeRune(s);
    if (!r.valid || !isWhiteSpace(r.value)) break;
    s.remove_prefix(r.size);
  }
  // Walk back to the start of the last character: at most three continuation bytes.
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    const Rune r = decodeRune(s.substr(start));
    if (!r.valid || start + r.size != s.size() || !isWhiteSpace(r.value)) break;
    s.remove_suffix(r.size);
  }
  return s;
}

}  // namespace bk::text
