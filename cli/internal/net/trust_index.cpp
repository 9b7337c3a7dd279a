#include "net/trust_index.h"

#include <algorithm>
#include <array>
#include <limits>

namespace bk::net {
namespace {

using Bytes = std::span<const uint8_t>;

// DER tags this reader needs.
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kBitString = 0x03;
constexpr uint8_t kObjectId = 0x06;
constexpr uint8_t kUtf8String = 0x0c;
constexpr uint8_t kPrintableString = 0x13;
constexpr uint8_t kT61String = 0x14;
constexpr uint8_t kIa5String = 0x16;
constexpr uint8_t kUniversalString = 0x1c;
constexpr uint8_t kVisibleString = 0x1a;
constexpr uint8_t kBmpString = 0x1e;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kSet = 0x31;
constexpr uint8_t kVersion = 0xa0;  // [0] EXPLICIT
constexpr uint8_t kConstructed = 0x20;

// OpenSSL refuses deeper nesting itself.
constexpr int kMaxDepth = 30;

struct Element {
  uint8_t tag = 0;
  Bytes content;
  Bytes whole;  // header and content
};

// One DER element at the front of `in`, with a definite, minimally encoded length; the rest of
// `in` is left in `in`.
std::optional<Element> take(Bytes& in) {
  if (in.size() < 2) return std::nullopt;
  const uint8_t tag = in[0];
  if ((tag & 0x1f) == 0x1f) return std::nullopt;  // multi-byte tags appear nowhere in a certificate
  size_t length = in[1];
  size_t header = 2;
  if (length & 0x80) {
    const size_t count = length & 0x7f;
    if (count == 0 || count > 4 || in.size() < 2 + count || in[2] == 0) return std::nullopt;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | in[2 + i];
    if (length < 0x80) return std::nullopt;
    header += count;
  }
  if (in.size() - header < length) return std::nullopt;
  Element e{tag, in.subspan(header, length), in.first(header + length)};
  in = in.subspan(header + length);
  return e;
}

// Every element inside `in` is well formed, down to the primitive ones.
bool wellFormed(Bytes in, int depth) {
  if (depth > kMaxDepth) return false;
  while (!in.empty()) {
    std::optional<Element> e = take(in);
    if (!e) return false;
    if ((e->tag & kConstructed) && !wellFormed(e->content, depth + 1)) return false;
  }
  return true;
}

std::optional<Element> takeTagged(Bytes& in, uint8_t tag) {
  if (in.empty() || in[0] != tag) return std::nullopt;
  return take(in);
}

// The subject of a certificate's DER, which must be the whole of `der`.
std::optional<Bytes> subjectOf(Bytes der) {
  if (!wellFormed(der, 0)) return std::nullopt;
  Bytes rest = der;
  std::optional<Element> certificate = takeTagged(rest, kSequence);
  if (!certificate || !rest.empty()) return std::nullopt;
  Bytes parts = certificate->content;
  std::optional<Element> tbs = takeTagged(parts, kSequence);
  if (!tbs || !takeTagged(parts, kSequence) || !takeTagged(parts, kBitString) || !parts.empty()) {
    return std::nullopt;
  }
  Bytes fields = tbs->content;
  if (!fields.empty() && fields[0] == kVersion) take(fields);
  std::optional<Element> subject;
  const bool shaped = takeTagged(fields, kInteger) && takeTagged(fields, kSequence) &&   // serial, algorithm
                      takeTagged(fields, kSequence) && takeTagged(fields, kSequence) &&  // issuer, validity
                      (subject = takeTagged(fields, kSequence)) && takeTagged(fields, kSequence);  // key
  if (!shaped) return std::nullopt;
  return subject->whole;
}

// FNV-1a, 64 bits.
struct Hash {
  uint64_t value = 0xcbf29ce484222325ull;
  void add(uint64_t byte) {
    value ^= byte;
    value *= 0x100000001b3ull;
  }
  void add(Bytes bytes) {
    for (uint8_t b : bytes) add(b);
  }
};

// A value's characters as OpenSSL compares them: the string types it folds to UTF-8 contribute
// their ASCII characters other than white space, in lower case; any other type its exact bytes.
uint64_t valueKey(const Element& value) {
  Hash h;
  size_t unit = 0;
  switch (value.tag) {
    case kUtf8String:
    case kPrintableString:
    case kT61String:
    case kIa5String:
    case kVisibleString:
      unit = 1;
      break;
    case kBmpString:
      unit = 2;
      break;
    case kUniversalString:
      unit = 4;
      break;
    default:
      h.add(value.tag);
      h.add(value.content);
      return h.value;
  }
  const Bytes text = value.content;
  for (size_t i = 0; i + unit <= text.size(); i += unit) {
    uint32_t c = 0;
    for (size_t j = 0; j < unit; ++j) c = (c << 8) | text[i + j];
    if (c >= 0x80 || c == ' ' || (c >= '\t' && c <= '\r')) continue;
    h.add(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return h.value;
}

// Base64 alphabet values; 0xff for anything else.
constexpr std::array<uint8_t, 256> kBase64 = [] {
  std::array<uint8_t, 256> t{};
  t.fill(0xff);
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return t;
}();

// Decodes the base64 of one block, appending to `out`; false on anything but clean base64.
class Base64Block {
 public:
  explicit Base64Block(std::vector<uint8_t>& out) : out_(out) {}

  bool line(std::string_view text) {
    size_t i = 0;
    if (quad_.count == 0 && padding_ == 0) {
      // Whole groups of four plain characters, the bulk of a bundle, straight into the output.
      const size_t start = out_.size();
      out_.resize(start + text.size() / 4 * 3);
      uint8_t* o = out_.data() + start;
      for (; i + 4 <= text.size(); i += 4) {
        const uint32_t a = kBase64[static_cast<uint8_t>(text[i])],
                       b = kBase64[static_cast<uint8_t>(text[i + 1])],
                       c = kBase64[static_cast<uint8_t>(text[i + 2])],
                       d = kBase64[static_cast<uint8_t>(text[i + 3])];
        if ((a | b | c | d) & 0x80) break;  // padding or a stray character: the careful way below
        const uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<uint8_t>(v >> 16);
        o[1] = static_cast<uint8_t>(v >> 8);
        o[2] = static_cast<uint8_t>(v);
        o += 3;
      }
      out_.resize(static_cast<size_t>(o - out_.data()));
    }
    for (char ch : text.substr(i)) {
      const uint8_t c = static_cast<uint8_t>(ch);
      if (c == '=') {
        if (quad_.count < 2) return false;
        ++padding_;
        quad_.value <<= 6;
        ++quad_.count;
      } else {
        const uint8_t v = kBase64[c];
        if (v == 0xff || padding_ > 0) return false;
        quad_.value = (quad_.value << 6) | v;
        ++quad_.count;
      }
      if (quad_.count == 4) {
        if (ended_) return false;  // data after the padding
        const uint32_t v = quad_.value;
        const uint8_t bytes[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                  static_cast<uint8_t>(v)};
        out_.insert(out_.end(), bytes, bytes + 3 - padding_);
        ended_ = padding_ > 0;
        quad_ = {};
      }
    }
    return true;
  }

  bool finish() const { return quad_.count == 0; }

 private:
  struct Quad {
    uint32_t value = 0;
    int count = 0;
  };
  std::vector<uint8_t>& out_;
  Quad quad_;
  int padding_ = 0;
  bool ended_ = false;
};

// The next line of `text` from `pos`, without its line break and trailing white space or control
// characters (OpenSSL's PEM reader drops those too).
std::string_view nextLine(std::string_view text, size_t& pos) {
  const size_t end = std::min(text.find('\n', pos), text.size());
  std::string_view line = text.substr(pos, end - pos);
  pos = end + 1;
  while (!line.empty() && static_cast<uint8_t>(line.back()) <= ' ') line.remove_suffix(1);
  return line;
}

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
constexpr std::string_view kDashes = "-----";

}  // namespace

std::optional<uint64_t> subjectKey(std::span<const uint8_t> nameDer) {
  Bytes rest = nameDer;
  std::optional<Element> name = takeTagged(rest, kSequence);
  if (!name || !rest.empty()) return std::nullopt;
  Hash h;
  Bytes rdns = name->content;
  while (!rdns.empty()) {
    std::optional<Element> rdn = takeTagged(rdns, kSet);
    if (!rdn) return std::nullopt;
    // The values of one relative name are a set: their order does not count.
    uint64_t sum = 0;
    Bytes attributes = rdn->content;
    while (!attributes.empty()) {
      std::optional<Element> attribute = takeTagged(attributes, kSequence);
      if (!attribute) return std::nullopt;
      Bytes parts = attribute->content;
      std::optional<Element> type = takeTagged(parts, kObjectId);
      std::optional<Element> value = type ? take(parts) : std::nullopt;
      if (!value || !parts.empty()) return std::nullopt;
      Hash pair;
      pair.add(type->content);
      pair.add(valueKey(*value));
      sum += pair.value;
    }
    h.add(sum);
  }
  return h.value;
}

std::optional<TrustIndex> TrustIndex::build(std::string_view bundle) {
  if (bundle.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  TrustIndex index;
  index.der_.reserve(bundle.size() / 4 * 3);
  size_t pos = 0;
  while (pos < bundle.size()) {
    const std::string_view line = nextLine(bundle, pos);
    if (!line.starts_with(kDashes)) continue;  // text between blocks
    if (line != kBegin) return std::nullopt;
    const size_t offset = index.der_.size();
    Base64Block block(index.der_);
    bool ended = false;
    while (!ended && pos < bundle.size()) {
      const std::string_view data = nextLine(bundle, pos);
      if (data.starts_with(kDashes)) {
        if (data != kEnd) return std::nullopt;
        ended = true;
      } else if (data.empty() || !block.line(data)) {
        return std::nullopt;
      }
    }
    if (!ended || !block.finish()) return std::nullopt;
    const Bytes der = Bytes(index.der_).subspan(offset);
    std::optional<Bytes> subject = subjectOf(der);
    std::optional<uint64_t> key = subject ? subjectKey(*subject) : std::nullopt;
    if (!key) return std::nullopt;
    index.entries_.push_back({*key, static_cast<uint32_t>(offset), static_cast<uint32_t>(der.size())});
  }
  if (index.entries_.empty()) return std::nullopt;
  index.byKey_.resize(index.entries_.size());
  for (uint32_t i = 0; i < index.byKey_.size(); ++i) index.byKey_[i] = i;
  std::stable_sort(index.byKey_.begin(), index.byKey_.end(),
                   [&](uint32_t a, uint32_t b) { return index.entries_[a].key < index.entries_[b].key; });
  return index;
}

std::vector<std::span<const uint8_t>> TrustIndex::candidates(std::span<const uint8_t> nameDer) const {
  std::vector<std::span<const uint8_t>> found;
  const std::optional<uint64_t> key = subjectKey(nameDer);
  if (!key) return found;
  auto first = std::lower_bound(byKey_.begin(), byKey_.end(), *key,
                                [&](uint32_t i, uint64_t k) { return entries_[i].key < k; });
  for (auto it = first; it != byKey_.end() && entries_[*it].key == *key; ++it)
    found.push_back(certificate(*it));
  return found;
}

std::span<const uint8_t> TrustIndex::certificate(size_t i) const {
  return Bytes(der_).subspan(entries_[i].offset, entries_[i].size);
}

}  // namespace bk::net
