/*
 * Quotes a string by decoding one rune at a time and either copying its bytes or writing an escape
 * for it. isPrint decides what may be copied, and appendHex supplies the fixed-width digits of the
 * numeric escapes.
 */
#include "text/quote.h"

#include <cstdint>

#include "text/unicode.h"
#include "text/utf8.h"

namespace bk::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, uint32_t v, int digits) {
  // Starts at the highest digit, so leading zeros are kept: 0x85 with four digits gives 0085.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kHex[(v >> shift) & 0xF]);
}

}  // namespace

bool isPrint(char32_t r) {
  // The ASCII space passes here; by its category, Zs, it would fail the test below.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  return isLetterMarkNumberPunctuationOrSymbol(generalCategory(r));
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    const Rune rune = decodeRune(s.substr(i));
    const char32_t r = rune.value;
    // Tests the flag and not the value, so a genuine U+FFFD is copied. Only one byte is escaped,
    // which relies on invalid runes having size 1.
    if (!rune.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (isPrint(r)) {
      out.append(s.substr(i, rune.size));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < 0x20 || r == 0x7F) {
            out += "\\x";
            appendHex(out, r, 2);
          } else if (r < 0x10000) {
            out += "\\u";
            appendHex(out, r, 4);
          } else {
            out += "\\U";
            appendHex(out, r, 8);
          }
      }
    }
    i += rune.size;
  }
  out.push_back('"');
  return out;
}

}  // namespace bk::text
