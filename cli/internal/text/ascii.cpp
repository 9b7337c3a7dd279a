/*
 * Lower-cases and tests strings byte by byte; the bytes of multi-byte UTF-8 characters pass
 * through lowerAscii unchanged.
 */
#include "text/ascii.h"

namespace bk::text {

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool isAscii(std::string_view s) {
  for (char c : s) {
    // Where char is signed these bytes are negative, hence the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace bk::text
