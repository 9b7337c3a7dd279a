/*
 * Tests the parts of the watch that can be called without starting a child or asking a server: the
 * change summary, the sorting of failed checks and the reading of the flags. Errors and arguments
 * are built by hand through small helpers. Where cases sit in a table, SCOPED_TRACE names the row
 * that failed by its expected text.
 */
#include "commands/run_watch.h"

#include <gtest/gtest.h>

#include "api/client.h"

namespace bk::commands {
namespace {

using namespace std::chrono_literals;

// The third row shows that the order of the entries plays no part. "A=same=" makes sure that only
// the first "=" splits an entry, and the last row that a line break in a name comes out escaped.
TEST(ChangeSummary, NamesWhatChangedByKindAndNeverAValue) {
  const struct {
    std::vector<std::string> before, after;
    const char* want;
  } kCases[] = {
      {{"HOME=/h", "API_KEY=a"}, {"HOME=/h", "API_KEY=a"}, ""},
      {{"API_KEY=a"}, {"API_KEY=b", "DB_URL=x"}, "added DB_URL, changed API_KEY"},
      {{"B=1", "A=1", "C=1"}, {"C=2", "A=2"}, "changed A, changed C, removed B"},
      {{"A=1"}, {"A=1", "Z=", "M=2"}, "added M, added Z"},
      {{"A=same", "B=x"}, {"A=same=", "B=x"}, "changed A"},
      {{"A="}, {"A=\n"}, "changed A"},
      {{"=C:=C:\\a", "K=1"}, {"=C:=C:\\b", "K=1"}, "changed =C:"},
      {{"BAD\nNAME=1"}, {}, "removed BAD\\nNAME"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(changeSummary(c.before, c.after), c.want);
  }
}

TEST(CheckFault, OnlyARefusalOfTheServerMeansAccessLost) {
  // The api::Error sits under a wrapped prefix, so these cases also prove that faultOf finds it
  // there.
  const auto answered = [](int status) {
    return Error::wrap("listing: ", Error("server said no").withDetail(api::Error{status, "x", "no"}));
  };
  EXPECT_EQ(faultOf(answered(401)), CheckFault::accessLost);
  EXPECT_EQ(faultOf(answered(403)), CheckFault::accessLost);
  EXPECT_EQ(faultOf(answered(404)), CheckFault::accessLost);
  EXPECT_EQ(faultOf(answered(500)), CheckFault::unavailable);
  EXPECT_EQ(faultOf(answered(429)), CheckFault::unavailable);
  EXPECT_EQ(faultOf(Error(api::kUnreachable, "connection refused")), CheckFault::unavailable);
  // Carries no api::Error at all, so the watch treats it as a passing fault and not as lost
  // access.
  EXPECT_EQ(faultOf(Error("2 of the secrets can't be decrypted")), CheckFault::unavailable);
}

cmdline::Args argsWith(cmdline::FlagMap flags) {
  cmdline::Args args;
  args.flags = std::move(flags);
  return args;
}

TEST(WatchSettings, DefaultsLimitsAndFlagsThatNeedWatch) {
  // Without --watch the call succeeds but holds no settings, hence the two separate checks.
  Result<std::optional<WatchSettings>> none = watchSettings(argsWith({}), "");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  Result<std::optional<WatchSettings>> plain = watchSettings(argsWith({{"watch", "true"}}), "");
  ASSERT_TRUE(plain && *plain);
  EXPECT_EQ((*plain)->interval, 60s);
  EXPECT_EQ((*plain)->grace, 10s);

  // Both values sit on a limit: 5s is the shortest interval accepted by default, and a grace of 0s
  // is allowed.
  Result<std::optional<WatchSettings>> given =
      watchSettings(argsWith({{"watch", "true"}, {"watch-interval", "5s"}, {"watch-grace", "0s"}}), "");
  ASSERT_TRUE(given && *given);
  EXPECT_EQ((*given)->interval, 5s);
  EXPECT_EQ((*given)->grace, 0s);

  // The default minimum would refuse 200ms; the test minimum of 100ms lets it through.
  Result<std::optional<WatchSettings>> lowered =
      watchSettings(argsWith({{"watch", "true"}, {"watch-interval", "200ms"}}), "100ms");
  ASSERT_TRUE(lowered && *lowered);
  EXPECT_EQ((*lowered)->interval, 200ms);

  // Each row must fail with exactly this message. The "junk" row shows that an unreadable test
  // minimum does not lift the 5 second limit.
  const struct {
    cmdline::FlagMap flags;
    const char* testMinimum;
    const char* message;
  } kRefused[] = {
      {{{"watch-interval", "5m"}}, "", "--watch-interval needs --watch"},
      {{{"watch-grace", "1s"}}, "", "--watch-grace needs --watch"},
      {{{"watch", "true"}, {"watch-interval", "4s"}}, "", "--watch-interval must be at least 5s"},
      {{{"watch", "true"}, {"watch-interval", "200ms"}}, "junk", "--watch-interval must be at least 5s"},
      {{{"watch", "true"}, {"watch-interval", "soon"}},
       "",
       "--watch-interval: \"soon\" is not a duration like 30s, 5m or 1h"},
      {{{"watch", "true"}, {"watch-grace", "1d"}},
       "",
       "--watch-grace: \"1d\" is not a duration like 30s, 5m or 1h"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.message);
    Result<std::optional<WatchSettings>> got = watchSettings(argsWith(c.flags), c.testMinimum);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.message);
  }
}

}  // namespace
}  // namespace bk::commands
