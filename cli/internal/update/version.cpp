/*
 * Parses dotted decimal versions into numbers and decides whether one is higher than another.
 * newer() runs both texts through parseVersion() and compares the parts from the left, so a text
 * that does not parse never counts as an update.
 */
#include "update/version.h"

#include <algorithm>

namespace bk::update {

namespace {
// Nine digits always fit in 32 bits, so no part can overflow.
constexpr std::size_t kMaxDigits = 9;
}  // namespace

std::optional<std::vector<std::uint32_t>> parseVersion(std::string_view text) {
  std::vector<std::uint32_t> parts;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // An empty part catches a leading, doubled or trailing dot: "1.2." leaves "" after its last
    // dot.
    if (part.empty() || part.size() > kMaxDigits) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (parts.size() < 2) return std::nullopt;
  return parts;
}

bool newer(std::string_view current, std::string_view latest) {
  const auto cur = parseVersion(current);
  const auto next = parseVersion(latest);
  if (!cur || !next) return false;
  const std::size_t n = std::max(cur->size(), next->size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing parts count as 0, so "1.2" equals "1.2.0" but is lower than "1.2.1".
    const std::uint32_t a = i < cur->size() ? (*cur)[i] : 0;
    const std::uint32_t b = i < next->size() ? (*next)[i] : 0;
    if (a != b) return b > a;
  }
  return false;
}

}  // namespace bk::update
