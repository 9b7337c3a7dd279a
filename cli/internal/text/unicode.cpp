/*
 * Answers character questions by arithmetic for ASCII and from the generated property records for
 * the rest. Case mappings add a record's signed delta to the code point; appendFullUpper turns to
 * a second table when one character may become several.
 */
#include "text/unicode.h"

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace bk::text {

using detail::charProperties;

GeneralCategory generalCategory(char32_t c) { return charProperties(c).category; }

bool isWhiteSpace(char32_t c) {
  // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return (charProperties(c).flags & detail::kWhiteSpace) != 0;
}

char32_t simpleFold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + charProperties(c).foldDelta);
}

char32_t simpleUpper(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + charProperties(c).upperDelta);
}

char32_t simpleLower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + charProperties(c).lowerDelta);
}

void appendFullUpper(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(simpleUpper(c)));
    return;
  }
  const detail::CharProperties& p = charProperties(c);
  if ((p.flags & detail::kSpecialUpper) == 0) {
    appendRune(out, static_cast<char32_t>(static_cast<int32_t>(c) + p.upperDelta));
    return;
  }
  // Look this up only once the flag is seen: for "ß" the entry holds two code points, giving "SS".
  const detail::SpecialUpper& special = detail::specialUpper(c);
  for (size_t i = 0; i < special.length; ++i) appendRune(out, special.upper[i]);
}

}  // namespace bk::text
