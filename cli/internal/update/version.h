// Release version texts: two or more dot-separated decimal parts, compared part by part.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace bk::update {

// The parts of a version text, or nothing when the text is no version ("dev", "v1.2", "1").
std::optional<std::vector<std::uint32_t>> parseVersion(std::string_view text);

// True when `latest` is a higher version than `current`; false when either is no version.
bool newer(std::string_view current, std::string_view latest);

}  // namespace bk::update
