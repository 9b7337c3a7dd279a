#include "vault/binding.h"

#include <charconv>

#include "vault/errors.h"

namespace bk::vault {

bool isBindingField(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string makeBinding(std::string_view label, std::span<const BindingField> fields) {
  std::string out;
  out.reserve(kLabelPrefix.size() + label.size() + fields.size() * 40);
  out.append(kLabelPrefix).append(label);
  for (const BindingField& field : fields) {
    out.push_back('\0');
    if (const auto* text = std::get_if<std::string_view>(&field)) {
      if (!isBindingField(*text)) programmingError("vault: invalid binding field");
      out.append(*text);
    } else {
      char digits[24];
      const auto result = std::to_chars(digits, digits + sizeof digits, std::get<int64_t>(field));
      out.append(digits, result.ptr);
    }
  }
  return out;
}

std::string makeBinding(std::string_view label, std::initializer_list<BindingField> fields) {
  return makeBinding(label, std::span<const BindingField>(fields.begin(), fields.size()));
}

}  // namespace bk::vault
