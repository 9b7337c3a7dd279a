/*
 * Reads a duration as plain seconds or as number and unit pairs added up in milliseconds. Both
 * forms are held to the same upper limit, and each error quotes the text as given.
 */
#include "cmdline/duration.h"

#include <cstdint>

#include "text/quote.h"

namespace bk::cmdline {

Result<std::chrono::milliseconds> parseDuration(std::string_view text) {
  const Error notDuration(text::quote(text) + " is not a duration like 30s, 5m or 1h");
  if (text.empty()) return notDuration;
  // Digits alone are seconds: "90" gives 90000 ms.
  if (text.find_first_not_of("0123456789") == std::string_view::npos) {
    // Nine digits at most keep stoll within range.
    if (text.size() > 9) return Error(text::quote(text) + " is longer than a year");
    const std::chrono::seconds whole(std::stoll(std::string(text)));
    if (whole > kLongestDuration) return Error(text::quote(text) + " is longer than a year");
    return std::chrono::milliseconds(whole);
  }
  constexpr int64_t kLongest = std::chrono::milliseconds(kLongestDuration).count();
  int64_t total = 0;
  size_t at = 0;
  // One pair per round: "1h30m" adds 3600000 and 1800000 to 5400000.
  while (at < text.size()) {
    int64_t number = 0;
    const size_t digits = at;
    // Twelve digits of the largest unit stay far below overflow; more never fit the limit.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - digits < 12) {
      number = number * 10 + (text[at] - '0');
      ++at;
    }
    // No digits before the unit, as in "h".
    if (at == digits) return notDuration;
    if (at < text.size() && text[at] >= '0' && text[at] <= '9')
      return Error(text::quote(text) + " is longer than a year");
    int64_t unit = 0;
    // Tested before "m", or "5ms" would be read as five minutes with a stray "s".
    if (text.substr(at).starts_with("ms")) {
      unit = 1;
      at += 2;
    } else if (at < text.size() && text[at] == 's') {
      unit = 1000;
      ++at;
    } else if (at < text.size() && text[at] == 'm') {
      unit = 60 * 1000;
      ++at;
    } else if (at < text.size() && text[at] == 'h') {
      unit = 3600 * 1000;
      ++at;
    } else {
      return notDuration;
    }
    total += number * unit;
    // Checked after every pair, so the sum cannot build up towards overflow.
    if (total > kLongest) return Error(text::quote(text) + " is longer than a year");
  }
  return std::chrono::milliseconds(total);
}

}  // namespace bk::cmdline
