/*
 * Checks UTF-8 one character at a time and, building on that check, swaps each byte that begins no
 * well-formed character for U+FFFD.
 */
#include "json/utf8.h"

namespace bk::json {

size_t ValidSequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    // F4 90 80 80 would already be U+110000.
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The size test comes first: it keeps b(1) and the loop below inside a truncated sequence.
  if (s.size() < len || b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
  }
  return len;
}

bool ReplaceInvalid(std::string_view s, std::string& out) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  size_t first_bad = std::string_view::npos;
  for (size_t j = i; j < s.size();) {
    const size_t len = ValidSequenceLength(s.substr(j));
    if (len == 0) {
      first_bad = j;
      break;
    }
    j += len;
  }
  if (first_bad == std::string_view::npos) return false;
  out.reserve(s.size() + 16);
  out.assign(s.substr(0, first_bad));
  for (size_t j = first_bad; j < s.size();) {
    const size_t len = ValidSequenceLength(s.substr(j));
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // One byte only, whatever length the lead announced: E2 82 41 gives two replacements and
      // keeps the A.
      ++j;
    } else {
      out.append(s.substr(j, len));
      j += len;
    }
  }
  return true;
}

}  // namespace bk::json
