#include <gtest/gtest.h>

#include "api/client.h"
#include "offline/fallback.h"

namespace bk::offline {
namespace {

using std::chrono::seconds;

TEST(CopySettings, MaxAgeTakesAWholeNumberAndAUnit) {
  EXPECT_EQ(parseMaxAge("90m"), seconds(5400));
  EXPECT_EQ(parseMaxAge("36h"), seconds(36 * 3600));
  EXPECT_EQ(parseMaxAge("7d"), seconds(7 * 86400));
  EXPECT_EQ(parseMaxAge("45s"), seconds(45));
  EXPECT_EQ(parseMaxAge("999999999d"), seconds(int64_t{999999999} * 86400));
  for (std::string_view bad :
       {"", "7", "d", "0d", "-1d", "+1d", "1.5h", "1w", "7D", " 7d", "7d ", "1h30m", "9999999999d"}) {
    EXPECT_EQ(parseMaxAge(bad), std::nullopt) << bad;
  }
}

TEST(CopySettings, AgesAreSaidInTheLargestUnitThatKeepsThemWhole) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {-5, "0 seconds"},     {1, "1 second"},           {59, "59 seconds"}, {60, "1 minute"},
      {3599, "59 minutes"},  {3600, "1 hour"},          {10800, "3 hours"}, {47 * 3600, "47 hours"},
      {48 * 3600, "2 days"}, {9 * 86400 + 5, "9 days"},
  };
  for (const auto& [age, said] : cases) EXPECT_EQ(ageText(seconds(age)), said) << age;
}

TEST(CopySettings, OnlyAServerThatDidNotAnswerProperlyLetsTheCopyStandIn) {
  const auto answered = [](int status) { return Error("refused").withDetail(api::Error{status, "", ""}); };
  EXPECT_TRUE(unavailable(Error::wrap("could not reach x: ", Error(api::kUnreachable, "refused"))));
  for (int status : {500, 502, 503, 504, 429}) EXPECT_TRUE(unavailable(answered(status))) << status;
  for (int status : {400, 401, 403, 404, 409, 302}) EXPECT_FALSE(unavailable(answered(status))) << status;
  EXPECT_FALSE(unavailable(Error("the key could not be verified")));
}

}  // namespace
}  // namespace bk::offline
