#include "text/utf8.h"

#include <array>
#include <cstdint>

namespace bk::text {

namespace {

// What a byte at the start of a character announces: the length of its sequence (0 for a byte
// that starts none), the mask of its payload bits, and the range the second byte must be in,
// which rules out overlong forms, surrogates and values above U+10FFFF.
struct Lead {
  uint8_t length, mask, lo, hi;
};

constexpr std::array<Lead, 256> kLeads = [] {
  std::array<Lead, 256> leads{};
  for (int c = 0xC2; c <= 0xDF; ++c) leads[c] = {2, 0x1F, 0x80, 0xBF};
  for (int c = 0xE0; c <= 0xEF; ++c) leads[c] = {3, 0x0F, 0x80, 0xBF};
  for (int c = 0xF0; c <= 0xF4; ++c) leads[c] = {4, 0x07, 0x80, 0xBF};
  leads[0xE0].lo = 0xA0;  // overlong
  leads[0xED].hi = 0x9F;  // surrogates
  leads[0xF0].lo = 0x90;  // overlong
  leads[0xF4].hi = 0x8F;  // above U+10FFFF
  return leads;
}();

}  // namespace

Rune decodeRune(std::string_view s) {
  constexpr Rune kBad{kReplacement, 1, false};
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1, true};

  const Lead lead = kLeads[c];
  if (lead.length == 0 || s.size() < lead.length || b(1) < lead.lo || b(1) > lead.hi) return kBad;
  char32_t r = c & lead.mask;
  for (size_t i = 1; i < lead.length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return kBad;
    r = (r << 6) | (b(i) & 0x3F);
  }
  return {r, lead.length, true};
}

size_t completePrefixLength(std::string_view s) {
  // A cut-short sequence starts at most three bytes from the end, at the first byte that is not
  // a continuation byte.
  for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    // Its maximal subpart runs to the end yet is shorter than its lead announces.
    const Rune r = decodeRuneMaximalSubpart(s.substr(s.size() - back));
    return !r.valid && r.size == back && back < kLeads[c].length ? s.size() - back : s.size();
  }
  return s.size();
}

Rune decodeRuneMaximalSubpart(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1, true};

  const Lead lead = kLeads[c];
  if (lead.length == 0 || s.size() < 2 || b(1) < lead.lo || b(1) > lead.hi) return {kReplacement, 1, false};
  char32_t r = ((c & lead.mask) << 6) | (b(1) & 0x3F);
  for (size_t i = 2; i < lead.length; ++i) {
    if (i == s.size() || (b(i) & 0xC0) != 0x80) return {kReplacement, i, false};
    r = (r << 6) | (b(i) & 0x3F);
  }
  return {r, lead.length, true};
}

void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : decodeRune(s.substr(i)).size;
  }
  return n;
}

size_t invalidByteCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const Rune r = decodeRune(s.substr(i));
    n += r.valid ? 0 : 1;
    i += r.size;
  }
  return n;
}

std::string replaceInvalid(std::string_view s) {
  std::string out;
  // Sized exactly: a large text is not copied again as it grows.
  out.reserve(s.size() + 2 * invalidByteCount(s));
  while (!s.empty()) {
    const Rune r = decodeRune(s);
    if (r.valid) {
      out.append(s.substr(0, r.size));
    } else {
      appendRune(out, kReplacement);
    }
    s.remove_prefix(r.size);
  }
  return out;
}

}  // namespace bk::text
