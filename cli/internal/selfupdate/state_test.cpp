#include "selfupdate/state.h"

#include <gtest/gtest.h>

#include <ctime>

#include "testing/files.h"

namespace bk::selfupdate {
namespace {

using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::writeFile;
using namespace std::chrono;

encoding::TimePoint at(sys_days day, nanoseconds since_midnight) {
  return encoding::TimePoint(day.time_since_epoch() + since_midnight);
}

TEST(UpdateState, TimesAreWrittenInTheLocalZoneWithTheFractionTheyNeed) {
  const sys_days day = 2026y / 3 / 14;
  const struct {
    const char* tz;
    nanoseconds time;
    std::string want;
  } cases[] = {
      {"UTC0", hours(9) + minutes(26) + seconds(53), "2026-03-14T09:26:53Z"},
      {"UTC0", hours(9) + seconds(1) + nanoseconds(500000000), "2026-03-14T09:00:01.5Z"},
      {"UTC0", hours(9) + nanoseconds(123456789), "2026-03-14T09:00:00.123456789Z"},
      {"UTC0", hours(9) + nanoseconds(1000), "2026-03-14T09:00:00.000001Z"},
      {"XST-1", hours(23) + minutes(30) + nanoseconds(10), "2026-03-15T00:30:00.00000001+01:00"},
      {"XST+5:30", hours(2), "2026-03-13T20:30:00-05:30"},
      {"XST-14", hours(0), "2026-03-14T14:00:00+14:00"},
  };
  for (const auto& c : cases) {
    ScopedEnv tz("TZ", c.tz);
    ::tzset();
    const encoding::TimePoint t = at(day, c.time);
    const std::string text = formatRFC3339(t);
    EXPECT_EQ(text, c.want) << c.tz;
    EXPECT_EQ(encoding::parseRFC3339(text), t) << text;  // read back to the nanosecond
  }
  ::unsetenv("TZ");
  ::tzset();
}

class UpdateStateFile : public ::testing::Test {
 protected:
  std::string path() const { return tmp / "cfg/update.json"; }
  TempDir tmp;
  ScopedEnv config{"BRINDLEKEEP_CONFIG_DIR", tmp / "cfg"};
  ScopedEnv zone{"TZ", "XST-2"};
  void SetUp() override { ::tzset(); }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
};

TEST_F(UpdateStateFile, IsCompactWithoutALineEndAndLeavesOutAnEmptyVersion) {
  const encoding::TimePoint t = at(sys_days(2026y / 1 / 2), hours(3) + nanoseconds(40));
  saveUpdateState(t, "2026.1.1.2");
  EXPECT_EQ(readFile(path()), R"({"checkedAt":"2026-01-02T05:00:00.00000004+02:00","latest":"2026.1.1.2"})");
  EXPECT_EQ(testsupport::modeOf(path()), 0600u);
  LastCheck last = loadUpdateState();
  EXPECT_EQ(last.checkedAt, t);
  EXPECT_EQ(last.latest, "2026.1.1.2");

  saveUpdateState(t, "");
  EXPECT_EQ(readFile(path()), R"({"checkedAt":"2026-01-02T05:00:00.00000004+02:00"})");
}

TEST_F(UpdateStateFile, ReadsLenientlyAndTreatsWhatItCannotReadAsNoCheck) {
  const encoding::TimePoint t = at(sys_days(2026y / 1 / 2), hours(3));
  const struct {
    const char* what;
    std::string content;
    std::optional<encoding::TimePoint> checkedAt;
    std::string latest;
  } cases[] = {
      {"other letter case and other members",
       R"({"CheckedAt":"2026-01-02T03:00:00Z","LATEST":"1.2","x":[1]})", t, "1.2"},
      {"a member given twice", R"({"latest":"1.2","checkedAt":"2026-01-02T03:00:00Z","latest":"1.3"})", t,
       "1.3"},
      {"a time of the wrong type", R"({"checkedAt":5,"latest":"1.2"})", std::nullopt, "1.2"},
      {"a version of the wrong type", R"({"latest":1.2,"checkedAt":"2026-01-02T03:00:00Z"})", t, ""},
      {"a time that is not RFC 3339", R"({"checkedAt":"yesterday","latest":"1.2"})", std::nullopt, "1.2"},
      {"not JSON", R"({"checkedAt":"2026-01-02T03:00:00Z",)", std::nullopt, ""},
      {"empty", "", std::nullopt, ""},
  };
  std::filesystem::create_directories(tmp / "cfg");
  for (const auto& c : cases) {
    writeFile(path(), c.content);
    LastCheck last = loadUpdateState();
    EXPECT_EQ(last.checkedAt, c.checkedAt) << c.what;
    EXPECT_EQ(last.latest, c.latest) << c.what;
  }

  std::filesystem::remove(path());
  EXPECT_FALSE(loadUpdateState().checkedAt.has_value());
  // A link is never read, whatever it points at.
  writeFile(tmp / "elsewhere.json", R"({"checkedAt":"2026-01-02T03:00:00Z","latest":"1.2"})");
  std::filesystem::create_symlink(tmp / "elsewhere.json", path());
  LastCheck last = loadUpdateState();
  EXPECT_FALSE(last.checkedAt.has_value());
  EXPECT_EQ(last.latest, "");
}

}  // namespace
}  // namespace bk::selfupdate
