/*
 * Checks the retry rules as plain functions, with tables of inputs and expected results and no
 * network, sleeping or real clock. The header, the setting and the wait are tested on their own;
 * the retry table then runs each ending as a read and as three kinds of change. SCOPED_TRACE names
 * the failing row in the loops.
 */
#include "api/retry.h"

#include <gtest/gtest.h>

namespace bk::api {
namespace {

// The fixed date stands for day 9075 plus 31777 seconds, so a slip in the calendar arithmetic
// shows up as a wrong number of seconds.
TEST(Retry, ReadsRetryAfterInSecondsOrAsAnHttpDate) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const auto date = std::chrono::system_clock::time_point(std::chrono::seconds(784111777));
  const struct {
    const char* header;
    std::optional<long long> seconds;
  } cases[] = {
      {"5", 5},
      {" 7\t", 7},
      {"0", 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 30},  // counted from 30 seconds earlier
      {"Sun, 06 Nov 1994 08:49:00 GMT", 0},   // already past
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"5s", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nox 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:49:37 GMT", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    // The clock stands at 08:49:07. The header for 08:49:37 is therefore 30 seconds ahead, and the
    // one for 08:49:00 is 7 seconds past and must come out as 0.
    EXPECT_EQ(retryAfterSeconds(c.header, date - std::chrono::seconds(30)), c.seconds);
  }
}

TEST(Retry, WaitsDoubleAndHonourRetryAfterUpToTheCap) {
  EXPECT_EQ(delaySeconds(1, std::nullopt), 1);
  EXPECT_EQ(delaySeconds(2, std::nullopt), 2);
  EXPECT_EQ(delaySeconds(3, std::nullopt), 4);
  // Doubling alone would give 16 here.
  EXPECT_EQ(delaySeconds(5, std::nullopt), kMaxDelaySeconds);
  EXPECT_EQ(delaySeconds(40, std::nullopt), kMaxDelaySeconds);
  EXPECT_EQ(delaySeconds(1, 5), 5);
  EXPECT_EQ(delaySeconds(3, 0), 4);  // asking for less than the backoff does not shorten it
  // The cap also beats the header, so an hour asked for becomes ten seconds.
  EXPECT_EQ(delaySeconds(1, 3600), kMaxDelaySeconds);
}

TEST(Retry, TheSettingIsAWholeNumberUpToTen) {
  // An unset value means the default policy: four attempts less the first.
  EXPECT_EQ(*retriesFrom(""), 3);
  EXPECT_EQ(*retriesFrom("0"), 0);
  EXPECT_EQ(*retriesFrom("10"), 10);
  // Out of range is an error, not clamped to 10, and the blank in " 1" is not trimmed as it would
  // be in a header.
  for (const char* bad : {"11", "-1", "two", "1.0", " 1"}) {
    SCOPED_TRACE(bad);
    Result<int> r = retriesFrom(bad);
    // The fatal form ends the test here, so error() is not called on a result that holds a value.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "BRINDLEKEEP_RETRIES must be a whole number from 0 to 10");
  }
}

// Reads are retried after any fault on the way; a change only when it certainly was not carried out.
TEST(Retry, WhatIsTriedAgain) {
  // Setting failure is what makes retryable go by the fault and sent instead of the status.
  const auto failed = [](net::Fault fault, bool sent) {
    net::Response r;
    r.failure = "library words";
    r.fault = fault;
    r.sent = sent;
    return r;
  };
  // With no failure set, the status alone decides, together with the method.
  const net::Response answered;
  const struct {
    const char* name;
    int status;
    net::Response answer;
    // The expected answers for GET and for the changing methods. They differ where the request may
    // have reached the server, as in a loss while reading, which is true for GET and false for
    // POST.
    bool read, change;
  } cases[] = {
      {"refused", 0, failed(net::Fault::kNoConnection, false), true, true},
      {"lost while sending", 0, failed(net::Fault::kSending, true), true, false},
      {"lost while reading", 200, failed(net::Fault::kReading, true), true, false},
      {"timed out after sending", 0, failed(net::Fault::kTimedOut, true), true, false},
      {"timed out connecting", 0, failed(net::Fault::kTimedOut, false), true, true},
      {"name not found", 0, failed(net::Fault::kNoName, false), false, false},
      {"certificate refused", 0, failed(net::Fault::kSecurity, false), false, false},
      {"cancelled", 0, failed(net::Fault::kOther, true), false, false},
      {"429", 429, answered, true, true},
      {"503", 503, answered, true, true},
      {"502", 502, answered, true, false},
      {"504", 504, answered, true, false},
      {"500", 500, answered, false, false},
      {"401", 401, answered, false, false},
      {"403", 403, answered, false, false},
      {"404", 404, answered, false, false},
      {"409", 409, answered, false, false},
      {"400", 400, answered, false, false},
      {"200", 200, answered, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(retryable("GET", c.status, c.answer), c.read);
    for (const char* method : {"POST", "PUT", "DELETE"})
      EXPECT_EQ(retryable(method, c.status, c.answer), c.change);
  }
}

// The kind must survive wrapping, since callers add their own words in front. An error made from
// text alone has neither kind.
TEST(Retry, NetworkFailuresAndBusyServersAreOneKind) {
  EXPECT_TRUE(serverUnavailable(bk::Error::wrap("could not reach x: ", bk::Error(kUnreachable, "refused"))));
  EXPECT_TRUE(serverUnavailable(bk::Error::wrap("lost: ", bk::Error(kNoAnswer, "reset"))));
  EXPECT_FALSE(serverUnavailable(bk::Error("server returned 500")));
}

}  // namespace
}  // namespace bk::api
