// Binding strings: the label prefix, a label and NUL-separated fields. They tie every key,
// ciphertext and signature to its purpose and to the identifiers it belongs to.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace bk::vault {

inline constexpr std::string_view kLabelPrefix = "brindlekeep/v1/";

// A text used as it is, or an integer written in decimal.
using BindingField = std::variant<std::string_view, int64_t>;

// The binding string of `label` and `fields`. Every field must be one or more of A-Z a-z 0-9 . _ : -
// (callers pass checked identifiers and integers); anything else stops the program with
// "vault: invalid binding field".
std::string makeBinding(std::string_view label, std::span<const BindingField> fields);
std::string makeBinding(std::string_view label, std::initializer_list<BindingField> fields = {});
// makeBinding into `out`, replacing what it held: a caller making one binding per item reuses
// its memory.
void makeBindingInto(std::string& out, std::string_view label, std::initializer_list<BindingField> fields);

// True when `text` may be a binding field.
bool isBindingField(std::string_view text);

}  // namespace bk::vault
