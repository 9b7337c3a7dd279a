#include "crypto/pkcs8.h"

#include <algorithm>
#include <optional>

namespace bk::crypto {
namespace {

// A reader of DER elements over a byte range: definite lengths in their shortest form only.
class Der {
 public:
  explicit Der(std::span<const uint8_t> bytes) : rest_(bytes) {}

  bool done() const { return rest_.empty(); }
  uint8_t nextTag() const { return rest_.empty() ? 0 : rest_[0]; }

  // The contents of the next element if its tag is `tag`.
  std::optional<std::span<const uint8_t>> read(uint8_t tag) {
    if (rest_.size() < 2 || rest_[0] != tag) return std::nullopt;
    size_t length = rest_[1];
    size_t header = 2;
    if (length >= 0x80) {
      const size_t count = length - 0x80;
      if (count == 0 || count > 4 || rest_.size() < 2 + count || rest_[2] == 0) return std::nullopt;
      length = 0;
      for (size_t i = 0; i < count; ++i) length = length << 8 | rest_[2 + i];
      if (length < 0x80) return std::nullopt;  // the short form was required
      header += count;
    }
    if (rest_.size() - header < length) return std::nullopt;
    const std::span<const uint8_t> contents = rest_.subspan(header, length);
    rest_ = rest_.subspan(header + length);
    return contents;
  }

  // Any one element, whatever its tag.
  bool skip() { return !rest_.empty() && read(rest_[0]).has_value(); }

 private:
  std::span<const uint8_t> rest_;
};

constexpr uint8_t kSequence = 0x30, kSet = 0x31, kInteger = 0x02, kOctetString = 0x04, kObject = 0x06;
constexpr uint8_t kAttributes = 0xa0;  // [0] IMPLICIT SET OF Attribute

// An INTEGER in its shortest two's-complement form; its value (the version) is not checked, as
// OpenSSL does not check it.
bool integer(std::span<const uint8_t> v) {
  if (v.empty()) return false;
  if (v.size() > 1 && ((v[0] == 0x00 && v[1] < 0x80) || (v[0] == 0xff && v[1] >= 0x80))) return false;
  return true;
}

// Each Attribute is SEQUENCE { type OBJECT IDENTIFIER, values SET OF ANY }.
bool attributes(std::span<const uint8_t> contents) {
  Der list(contents);
  while (!list.done()) {
    auto attribute = list.read(kSequence);
    if (!attribute) return false;
    Der fields(*attribute);
    auto type = fields.read(kObject);
    auto values = fields.read(kSet);
    if (!type || type->empty() || !values || !fields.done()) return false;
    for (Der each(*values); !each.done();) {
      if (!each.skip()) return false;
    }
  }
  return true;
}

constexpr uint8_t kX25519[] = {0x2b, 0x65, 0x6e};   // 1.3.101.110
constexpr uint8_t kEd25519[] = {0x2b, 0x65, 0x70};  // 1.3.101.112

}  // namespace

PrivateKey parsePkcs8(std::span<const uint8_t> der) {
  Der outer(der);
  auto info = outer.read(kSequence);
  if (!info || !outer.done()) return nullptr;
  Der fields(*info);
  auto version = fields.read(kInteger);
  auto algorithm = fields.read(kSequence);
  auto key = fields.read(kOctetString);
  if (!version || !integer(*version) || !algorithm || !key) return nullptr;
  if (fields.nextTag() == kAttributes) {
    auto list = fields.read(kAttributes);
    if (!list || !attributes(*list)) return nullptr;
  }
  if (!fields.done()) return nullptr;

  Der identifier(*algorithm);
  auto oid = identifier.read(kObject);
  if (!oid || !identifier.done()) return nullptr;  // RFC 8410: the parameters are absent
  Der wrapped(*key);
  auto raw = wrapped.read(kOctetString);  // CurvePrivateKey ::= OCTET STRING
  if (!raw || !wrapped.done() || raw->size() != 32) return nullptr;
  if (std::ranges::equal(*oid, kX25519)) return x25519PrivateKey(*raw);
  if (std::ranges::equal(*oid, kEd25519)) return ed25519PrivateKey(*raw);
  return nullptr;
}

}  // namespace bk::crypto
