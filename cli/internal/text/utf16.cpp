/*
 * Converts between the bytes of a file and UTF-8 text. decodeFile chooses the encoding by the
 * two-byte mark at the start and returns it with the text, so that encodeFile, given the same
 * value, can restore the mark and the byte order.
 */
#include "text/utf16.h"

#include "text/utf8.h"

namespace bk::text {
namespace {

char16_t unitAt(std::string_view bytes, size_t i, FileEncoding encoding) {
  const auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
  return static_cast<char16_t>(encoding == FileEncoding::kUtf16Le ? b0 | b1 << 8 : b0 << 8 | b1);
}

void appendUnit(std::string& out, char16_t unit, FileEncoding encoding) {
  const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
  if (encoding == FileEncoding::kUtf16Le) {
    out += {low, high};
  } else {
    out += {high, low};
  }
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

Result<DecodedFile> decodeFile(std::string bytes) {
  const std::string_view view(bytes);
  const FileEncoding encoding = view.starts_with("\xff\xfe")   ? FileEncoding::kUtf16Le
                                : view.starts_with("\xfe\xff") ? FileEncoding::kUtf16Be
                                                               : FileEncoding::kUtf8;
  // Without a UTF-16 mark the bytes are handed on unchanged and are not validated here.
  if (encoding == FileEncoding::kUtf8) return DecodedFile{std::move(bytes), encoding};
  // An even size also guarantees that unitAt, which reads two bytes, stays in bounds below.
  if (view.size() % 2 != 0) return Error("it is UTF-16 but has an odd number of bytes");
  DecodedFile decoded{{}, encoding};
  // One unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two units.
  decoded.text.reserve(view.size() / 2 * 3);
  for (size_t i = 2; i < view.size(); i += 2) {
    const char16_t unit = unitAt(view, i, encoding);
    char32_t rune = unit;
    if (isHigh(unit) && i + 2 < view.size() && isLow(unitAt(view, i + 2, encoding))) {
      // Each half carries ten bits: D83D DE42 gives 0x10000 + 0xF400 + 0x242 = 0x1F642.
      rune = 0x10000 + ((unit - 0xD800) << 10) + (unitAt(view, i + 2, encoding) - 0xDC00);
      i += 2;
    } else if (isHigh(unit) || isLow(unit)) {
      return Error("it is UTF-16 but has half a surrogate pair at byte " + std::to_string(i));
    }
    appendRune(decoded.text, rune);
  }
  return decoded;
}

Result<std::string> encodeFile(std::string_view utf8, FileEncoding encoding) {
  if (encoding == FileEncoding::kUtf8) return std::string(utf8);
  std::string out;
  out.reserve(2 + utf8.size() * 2);
  // Little-endian order writes this as FF FE, the mark decodeFile looks for.
  appendUnit(out, 0xFEFF, encoding);
  while (!utf8.empty()) {
    const Rune r = decodeRune(utf8);
    if (!r.valid) return Error("it is not valid UTF-8, which UTF-16 cannot hold");
    if (r.value >= 0x10000) {
      // The reverse split: 0x1F642 less 0x10000 is 0xF642, whose upper bits 0x3D give D83D and
      // lower ten bits 0x242 give DE42.
      appendUnit(out, static_cast<char16_t>(0xD800 + ((r.value - 0x10000) >> 10)), encoding);
      appendUnit(out, static_cast<char16_t>(0xDC00 + ((r.value - 0x10000) & 0x3FF)), encoding);
    } else {
      appendUnit(out, static_cast<char16_t>(r.value), encoding);
    }
    utf8.remove_prefix(r.size);
  }
  return out;
}

}  // namespace bk::text
