/*
 * Checks the byte-wise edit distance on small pairs, then the choice closest makes from a list of
 * command names, including the cases where it must return nothing and where two candidates tie.
 */
#include "text/suggest.h"

#include <gtest/gtest.h>

#include <string>

namespace bk::text {
namespace {

TEST(EditDistance, CountsInsertionsDeletionsAndSubstitutions) {
  const struct {
    std::string_view a, b;
    size_t want;
  } cases[] = {
      {"", "", 0},
      {"", "env", 3},
      {"env", "env", 0},
      {"envv", "env", 1},
      {"en", "env", 1},
      {"enx", "env", 1},
      {"sercets", "secrets", 2},
      {"lgoin", "login", 2},
      {"kitten", "sitting", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
    // Swapping the arguments turns insertions into deletions at the same cost, so the distance
    // must not change.
    EXPECT_EQ(editDistance(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

TEST(Closest, CaseOnlyOrAtMostTwoEditsThatKeepSomething) {
  constexpr std::string_view kCommands[] = {"login", "logout", "secrets", "get", "set", "ls", "rm", "export"};
  // "SECRETS" is seven substitutions from "secrets", far over the limit, so only the pass that
  // ignores case can find it.
  const struct {
    std::string_view word;
    std::optional<std::string_view> want;
  } cases[] = {
      {"sercets", "secrets"}, {"lgoin", "login"},   {"SECRETS", "secrets"},  // case only, however far apart
      {"Get", "get"},         {"gte", "get"},       {"logot", "logout"},    {"completion", std::nullopt},
      {"x", std::nullopt},  // "ls" and "rm" are two edits away but share nothing with it
      {"", std::nullopt},     {"exprot", "export"}, {"st", "set"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(closest(c.word, kCommands), c.want) << c.word;
  }
  constexpr std::string_view kTied[] = {"get", "set"};
  // One insertion reaches either word, so the order of the list alone decides.
  EXPECT_EQ(closest("et", kTied), "get");  // equally near: the earlier candidate
}

}  // namespace
}  // namespace bk::text
