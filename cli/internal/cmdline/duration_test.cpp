/*
 * Feeds parseDuration two tables: texts it must read, each with its value in milliseconds, and
 * texts it must refuse, each with the full error message. Between them the tables cover the units,
 * their sums and both sides of the upper limit.
 */
#include "cmdline/duration.h"

#include <gtest/gtest.h>

namespace bk::cmdline {
namespace {

using namespace std::chrono_literals;

// Units may come in any order and simply add up: 90s5m is 90 + 300 = 390 seconds. 8784h is 24 *
// 366 hours, exactly kLongestDuration, so the limit itself is accepted.
TEST(Duration, ReadsEachUnitAndTheirSums) {
  const struct {
    const char* text;
    std::chrono::milliseconds want;
  } kCases[] = {{"60", 60s},     {"0", 0ms},       {"30s", 30s},     {"5m", 5min},
                {"2h", 2h},      {"250ms", 250ms}, {"1h30m", 90min}, {"1m30s500ms", 90500ms},
                {"90s5m", 390s}, {"8784h", 8784h}, {"007s", 7s}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Result<std::chrono::milliseconds> got = parseDuration(c.text);
    // Stops the test on a failure, since the next line dereferences the result.
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// 31622401 is one second more than 366 * 86400 = 31622400. The twenty-digit number does not fit in
// 64 bits, yet must be reported as too long, not as malformed.
TEST(Duration, RefusesWhatIsNotOneOrTooLong) {
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"", "\"\" is not a duration like 30s, 5m or 1h"},
      {"s", "\"s\" is not a duration like 30s, 5m or 1h"},
      {"5 s", "\"5 s\" is not a duration like 30s, 5m or 1h"},
      {"5S", "\"5S\" is not a duration like 30s, 5m or 1h"},
      {"1.5s", "\"1.5s\" is not a duration like 30s, 5m or 1h"},
      {"-5s", "\"-5s\" is not a duration like 30s, 5m or 1h"},
      {"5d", "\"5d\" is not a duration like 30s, 5m or 1h"},
      {"5m30", "\"5m30\" is not a duration like 30s, 5m or 1h"},
      {"8785h", "\"8785h\" is longer than a year"},
      {"99999999999999999999s", "\"99999999999999999999s\" is longer than a year"},
      {"9999999999", "\"9999999999\" is longer than a year"},
      {"31622401", "\"31622401\" is longer than a year"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Result<std::chrono::milliseconds> got = parseDuration(c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.message);
  }
}

}  // namespace
}  // namespace bk::cmdline
