/*
 * Converts bytes to base64 text and back, with the tables for both alphabets built at compile
 * time. Decoding first derives the data length from the text's length and padding, then the byte
 * count from that, and refuses an output buffer of any other size. Whole groups of four characters
 * go through the pre-shifted tables, and a shorter last group goes through the plain table, where
 * its spare bits are checked as well. Invalid characters are collected along the way and tested
 * after the loop, not one by one.
 */
#include "encoding/base64.h"

#include <array>

namespace bk::encoding {
namespace {

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr uint8_t kInvalid = 0xff;

constexpr std::array<uint8_t, 256> decodeTable(const char* alphabet) {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(alphabet[i])] = i;
  return table;
}

constexpr auto kStandardTable = decodeTable(kStandardAlphabet);
constexpr auto kUrlTable = decodeTable(kUrlAlphabet);

// The same values already shifted into place for each of a quad's four characters, so a quad
// decodes with four look-ups and three ORs; an invalid character sets the top bit.
using QuadTables = std::array<std::array<uint32_t, 256>, 4>;
constexpr uint32_t kInvalidBit = 0x80000000;

constexpr QuadTables quadTables(const std::array<uint8_t, 256>& table) {
  QuadTables quad{};
  for (size_t c = 0; c < 256; ++c) {
    for (int k = 0; k < 4; ++k) {
      // Character 0 lands in bits 18 to 23 and character 3 in bits 0 to 5, so four valid values
      // fill the low 24 bits and never reach kInvalidBit.
      quad[k][c] = table[c] == kInvalid ? kInvalidBit : uint32_t{table[c]} << (18 - 6 * k);
    }
  }
  return quad;
}

constexpr QuadTables kStandardQuads = quadTables(kStandardTable);
constexpr QuadTables kUrlQuads = quadTables(kUrlTable);

bool urlSafe(Base64 v) { return v == Base64::kUrlSafe || v == Base64::kUrlSafeUnpadded; }
bool padded(Base64 v) { return v == Base64::kStandard || v == Base64::kUrlSafe; }

// Length of the text without its padding, or nullopt when the padding is malformed.
std::optional<size_t> dataLength(std::string_view text, Base64 variant) {
  if (!padded(variant)) {
    // One leftover character carries only 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    return text.size();
  }
  if (text.size() % 4 != 0) return std::nullopt;
  size_t n = text.size();
  size_t pad = 0;
  // At most two signs are removed, so a further "=" stays in the data and fails the table look-up:
  // "====" leaves "==", which is refused there.
  while (pad < 2 && n > 0 && text[n - 1] == '=') {
    --n;
    ++pad;
  }
  return n;
}

}  // namespace

std::string encodeBase64(std::span<const uint8_t> bytes, Base64 variant) {
  const char* alphabet = urlSafe(variant) ? kUrlAlphabet : kStandardAlphabet;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes of the last group count as zero bits. For "f" (0x66) v is 0x660000, which
    // gives the values 25 and 32, "Zg", and 3 - 1 = 2 padding signs where the variant pads.
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(alphabet[(v >> 6) & 63]);
    if (padded(variant)) out.append(3 - rest, '=');
  }
  return out;
}

std::optional<size_t> base64DecodedSize(std::string_view text, Base64 variant) {
  const std::optional<size_t> n = dataLength(text, variant);
  if (!n || *n % 4 == 1) return std::nullopt;
  // A tail of 2 or 3 characters adds 1 or 2 bytes: "Zm9vYmE=" has 7 data characters, so 3 + 2 = 5.
  return *n / 4 * 3 + (*n % 4 == 0 ? 0 : *n % 4 - 1);
}

bool decodeBase64Into(std::string_view text, Base64 variant, std::span<uint8_t> out) {
  const std::optional<size_t> size = base64DecodedSize(text, variant);
  // The writes below have no bounds checks of their own and rely on this exact size.
  if (!size || *size != out.size()) return false;
  const size_t n = *dataLength(text, variant);
  const auto& table = urlSafe(variant) ? kUrlTable : kStandardTable;
  const QuadTables& quads = urlSafe(variant) ? kUrlQuads : kStandardQuads;

  // Accumulate an OR of every looked-up value so that one test at the end finds any invalid
  // character (kInvalid and kInvalidBit have top bits set, which no valid value has).
  uint8_t bad = 0;
  uint32_t badQuads = 0;
  size_t o = 0;
  size_t i = 0;
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  uint8_t* to = out.data();
  for (; i + 4 <= n; i += 4) {
    const uint32_t v = quads[0][in[i]] | quads[1][in[i + 1]] | quads[2][in[i + 2]] | quads[3][in[i + 3]];
    badQuads |= v;
    to[o] = static_cast<uint8_t>(v >> 16);
    to[o + 1] = static_cast<uint8_t>(v >> 8);
    to[o + 2] = static_cast<uint8_t>(v);
    o += 3;
  }
  // The loop has already written to out by now, so after a false return its contents mean nothing.
  if ((badQuads & kInvalidBit) != 0) return false;
  const size_t rest = n - i;
  if (rest >= 2) {
    const uint8_t a = table[static_cast<uint8_t>(text[i])];
    const uint8_t b = table[static_cast<uint8_t>(text[i + 1])];
    const uint8_t c = rest == 3 ? table[static_cast<uint8_t>(text[i + 2])] : 0;
    bad |= a | b | c;
    const uint32_t v = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6);
    out[o++] = static_cast<uint8_t>(v >> 16);
    if (rest == 3) out[o++] = static_cast<uint8_t>(v >> 8);
    // The bits below the last whole byte must be zero: one spelling per byte string.
    const uint32_t tail = rest == 3 ? (v & 0xff) : (v & 0xffff);
    // In "Zh==" the second value is 33, which leaves 0x1000 in the tail, while the 32 of "Zg=="
    // leaves 0.
    if (tail != 0) bad |= 0x80;
  }
  return (bad & 0xc0) == 0;
}

std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text, Base64 variant) {
  const std::optional<size_t> size = base64DecodedSize(text, variant);
  if (!size) return std::nullopt;
  std::vector<uint8_t> out(*size);
  if (!decodeBase64Into(text, variant, out)) return std::nullopt;
  return out;
}

}  // namespace bk::encoding
