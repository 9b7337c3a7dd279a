#include "json/json.h"

#include "text/ascii.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace bk::json {

bool foldEqual(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    // Member names are nearly always ASCII.
    const char ca = a.front(), cb = b.front();
    if (static_cast<unsigned char>(ca | cb) < 0x80) {
      if (text::lowerAscii(ca) != text::lowerAscii(cb)) return false;
      a.remove_prefix(1);
      b.remove_prefix(1);
      continue;
    }
    // An ill-formed sequence counts as one U+FFFD however many bytes it spans.
    const text::Rune ra = text::decodeRuneMaximalSubpart(a);
    const text::Rune rb = text::decodeRuneMaximalSubpart(b);
    if (ra.value != rb.value && text::simpleFold(ra.value) != text::simpleFold(rb.value)) return false;
    a.remove_prefix(ra.size);
    b.remove_prefix(rb.size);
  }
  return a.empty() && b.empty();
}

}  // namespace bk::json
