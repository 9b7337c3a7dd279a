/*
 * Runs parseRFC3339 over accepted and refused texts, comparing exact nanosecond counts, and then
 * over years too far away to be counted in nanoseconds.
 */
#include "encoding/rfc3339.h"

#include <gtest/gtest.h>

namespace bk::encoding {
namespace {

using std::chrono::nanoseconds;

// Rows sharing 1893553445 are one instant written differently: 04:04:05+01:00 and 02:34:05-00:30
// are both 03:04:05 UTC. The twelve-digit fraction shows that digits past the ninth are dropped,
// not rounded.
TEST(ParseRFC3339, Table) {
  const struct {
    const char* text;
    std::optional<int64_t> unixNanos;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2030-01-02T03:04:05Z", 1893553445'000000000},
      {"2030-01-02t03:04:05z", 1893553445'000000000},
      {"2030-01-02T04:04:05+01:00", 1893553445'000000000},
      {"2030-01-02T02:34:05-00:30", 1893553445'000000000},
      {"2030-01-02T03:04:05.5Z", 1893553445'500000000},
      {"2030-01-02T03:04:05.123456789123Z", 1893553445'123456789},
      {"2024-02-29T00:00:00Z", 1709164800'000000000},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2030-13-02T03:04:05Z", std::nullopt},
      {"2030-01-02T24:00:00Z", std::nullopt},
      {"2030-01-02T03:04:60Z", std::nullopt},
      {"2030-01-02T03:04:05", std::nullopt},
      {"2030-01-02 03:04:05Z", std::nullopt},
      {"2030-01-02T03:04:05.Z", std::nullopt},
      {"2030-01-02T03:04:05+0100", std::nullopt},
      {"2030-01-02T03:04:05+24:00", std::nullopt},
      {"2030-01-02T03:04:05Z ", std::nullopt},
      {"30-01-02T03:04:05Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<TimePoint> t = parseRFC3339(c.text);
    // Stops the test on a mismatch, so `*c.unixNanos` below is read only when both sides hold a
    // value.
    ASSERT_EQ(t.has_value(), c.unixNanos.has_value()) << c.text;
    if (t) {
      EXPECT_EQ(t->time_since_epoch().count(), *c.unixNanos) << c.text;
    }
  }
}

// Year 1000 is also clamped to the minimum, which still sorts before 1970.
TEST(ParseRFC3339, FarYearsKeepTheirOrder) {
  EXPECT_EQ(*parseRFC3339("9999-12-31T23:59:59Z"), encoding::TimePoint::max());
  EXPECT_EQ(*parseRFC3339("0000-01-01T00:00:00Z"), encoding::TimePoint::min());
  EXPECT_LT(*parseRFC3339("1000-01-01T00:00:00Z"), *parseRFC3339("1970-01-01T00:00:00Z"));
}

}  // namespace
}  // namespace bk::encoding
