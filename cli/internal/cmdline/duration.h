// The DURATION values of flags: "30s", "5m", "1h30m", "250ms"; a bare whole number is seconds.
#pragma once

#include <chrono>
#include <string_view>

#include "errors/errors.h"

namespace bk::cmdline {

// The longest duration a flag may give: far beyond any interval or grace period, far below any
// overflow.
inline constexpr std::chrono::hours kLongestDuration{24 * 366};

// Reads `text`: one or more whole numbers, each followed by its unit (h, m, s or ms), or a bare
// whole number of seconds. Fails with "%q is not a duration like 30s, 5m or 1h" (the text quoted),
// or "%q is longer than a year" beyond kLongestDuration.
Result<std::chrono::milliseconds> parseDuration(std::string_view text);

}  // namespace bk::cmdline
