/*
 * Builds the byte strings that bind a key or ciphertext to its purpose. All the public builders
 * end in build(), which writes the prefix, the label and then each field after a NUL.
 * isBindingField() keeps NUL out of text fields, so different field lists cannot run together into
 * the same string.
 */
#include "vault/binding.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "vault/errors.h"

namespace bk::vault {

namespace {

constexpr std::array<bool, 256> kFieldCharacters = [] {
  std::array<bool, 256> allowed{};
  for (unsigned char c = 0; c < 128; ++c) {
    allowed[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == ':' || c == '-';
  }
  return allowed;
}();

}  // namespace

bool isBindingField(std::string_view text) {
  // An empty field is refused although all_of would accept it.
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return kFieldCharacters[static_cast<unsigned char>(c)]; });
}

namespace {

// `label` and the fields must not point into `out`, which is cleared first. Label "x" with fields
// "ab" and 7 gives the prefix, then "x", NUL, "ab", NUL, "7".
void build(std::string& out, std::string_view label, std::span<const BindingField> fields) {
  out.clear();
  out.reserve(kLabelPrefix.size() + label.size() + fields.size() * 40);
  out.append(kLabelPrefix).append(label);
  for (const BindingField& field : fields) {
    out.push_back('\0');
    if (const auto* text = std::get_if<std::string_view>(&field)) {
      if (!isBindingField(*text)) programmingError("vault: invalid binding field");
      out.append(*text);
    } else {
      // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room.
      char digits[24];
      const auto result = std::to_chars(digits, digits + sizeof digits, std::get<int64_t>(field));
      out.append(digits, result.ptr);
    }
  }
}

}  // namespace

std::string makeBinding(std::string_view label, std::span<const BindingField> fields) {
  std::string out;
  build(out, label, fields);
  return out;
}

void makeBindingInto(std::string& out, std::string_view label, std::initializer_list<BindingField> fields) {
  build(out, label, std::span<const BindingField>(fields.begin(), fields.size()));
}

std::string makeBinding(std::string_view label, std::initializer_list<BindingField> fields) {
  return makeBinding(label, std::span<const BindingField>(fields.begin(), fields.size()));
}

}  // namespace bk::vault
