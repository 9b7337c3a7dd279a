// Reading RFC 3339 times, the form in which the server gives deadlines.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace bk::encoding {

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// "2006-01-02T15:04:05Z", with optional fractional seconds (any number of digits, kept to the
// nanosecond) and "Z" or a "+hh:mm" / "-hh:mm" offset; "t" and "z" are accepted too. nullopt for
// anything else, including dates that do not exist and a second of 60.
std::optional<TimePoint> parseRFC3339(std::string_view text);

}  // namespace bk::encoding
