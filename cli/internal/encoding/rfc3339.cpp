/*
 * Turns RFC 3339 text into nanoseconds since the Unix epoch. The date and time sit at fixed
 * positions in the first 19 characters; after them `pos` walks the optional fraction and the
 * offset, and has to finish exactly at the end of the text.
 */
#include "encoding/rfc3339.h"

#include <cstdint>

namespace bk::encoding {
namespace {

// Reads exactly `n` decimal digits at `pos`.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  // Checked before any read, so text that is too short fails here.
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool at(std::string_view s, size_t pos, char c) { return pos < s.size() && s[pos] == c; }

}  // namespace

std::optional<TimePoint> parseRFC3339(std::string_view s) {
  using namespace std::chrono;
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || !at(s, 4, '-') || !digits(s, 5, 2, month) || !at(s, 7, '-') ||
      !digits(s, 8, 2, day) || !(at(s, 10, 'T') || at(s, 10, 't')) || !digits(s, 11, 2, hour) ||
      !at(s, 13, ':') || !digits(s, 14, 2, minute) || !at(s, 16, ':') || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  size_t pos = 19;
  int64_t nanos = 0;
  if (at(s, pos, '.')) {
    ++pos;
    const size_t first = pos;
    // The first digit counts 100000000 ns, so ".5" gives 500000000. After nine digits the scale is
    // 0 and further digits add nothing.
    int64_t scale = 100000000;
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos) {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
    }
    if (pos == first) return std::nullopt;
  }

  int offset = 0;  // minutes east of UTC
  if (at(s, pos, 'Z') || at(s, pos, 'z')) {
    ++pos;
  } else if (at(s, pos, '+') || at(s, pos, '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || !at(s, pos + 3, ':') || !digits(s, pos + 4, 2, om) || oh > 23 ||
        om > 59) {
      return std::nullopt;
    }
    // Read the sign before `pos` moves. "+01:00" gives 60, which is subtracted below, so
    // 04:04:05+01:00 becomes 03:04:05 UTC.
    offset = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  // Whole seconds first: years outside roughly 1678..2261 do not fit in nanoseconds and are
  // clamped to the ends of the range, which keeps their order.
  const sys_seconds whole =
      sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - minutes(offset);
  const int64_t secs = whole.time_since_epoch().count();
  // One second short of the limit, so adding a fraction below one second cannot overflow.
  constexpr int64_t kLimit = INT64_MAX / 1000000000 - 1;
  if (secs > kLimit) return encoding::TimePoint::max();
  if (secs < -kLimit) return encoding::TimePoint::min();
  return TimePoint(nanoseconds(secs * 1000000000 + nanos));
}

}  // namespace bk::encoding
