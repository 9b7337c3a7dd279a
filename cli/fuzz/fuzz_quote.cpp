// Feeds arbitrary bytes to the quoted-text form and checks that the result is one quoted, valid
// UTF-8 string without control characters, from which the input can be read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace {

using bk::fuzz::check;

// Accepts lowercase digits only, so an escape written with A to F counts as an error in the quoted
// form.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Moves the caller's `i` past the digits it reads, leaving it on the next unread character. Each
// digit shifts the value by four bits: "1f" gives 1, then 1 * 16 + 15 = 31. The longest escape has
// 8 digits, which exactly fill the 32 bits.
uint32_t readHex(std::string_view q, size_t& i, int digits) {
  uint32_t v = 0;
  for (int k = 0; k < digits; ++k, ++i) {
    check(i < q.size(), "escape cut short");
    const int d = hexValue(q[i]);
    check(d >= 0, "escape with a non-hex digit");
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

// Reads the quoted form back into the bytes it stands for.
std::string unquote(std::string_view q) {
  // The size test comes first because front and back need a non-empty string, and because a lone
  // quote would otherwise pass as both the opening and the closing one.
  check(q.size() >= 2 && q.front() == '"' && q.back() == '"', "not in double quotes");
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (size_t i = 0; i < q.size();) {
    const char c = q[i++];
    check(c != '"', "unescaped quote inside");
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // Catches a backslash that escapes the closing quote: the outer quotes are already cut off, so
    // nothing is left to follow it.
    check(i < q.size(), "trailing backslash");
    const char e = q[i++];
    switch (e) {
      case '"':
      case '\\':
        out.push_back(e);
        break;
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case 'x':
        out.push_back(static_cast<char>(readHex(q, i, 2)));
        break;
      case 'u':
        bk::text::appendRune(out, readHex(q, i, 4));
        break;
      case 'U':
        bk::text::appendRune(out, readHex(q, i, 8));
        break;
      default:
        check(false, "unknown escape");
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string q = bk::text::quote(in);
  // Steps by whole characters, not bytes, because validity and printability are judged per decoded
  // character. The surrounding quotes are included.
  for (size_t i = 0; i < q.size();) {
    const bk::text::Rune r = bk::text::decodeRune(std::string_view(q).substr(i));
    check(r.valid, "invalid UTF-8 in the output");
    check(bk::text::isPrint(r.value), "unprintable character in the output");
    i += r.size;
  }
  // Since unquote gives one result per text, this also means that two different inputs can never
  // share a quoted form.
  check(unquote(q) == in, "does not read back to the input");
  return 0;
}
