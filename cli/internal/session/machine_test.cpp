/*
 * Checks where the token text is taken from and how environment names are listed, using only
 * flags, a scoped variable and hand-built structs, with no server or session.
 */
#include "session/machine.h"

#include <gtest/gtest.h>

#include "testing/args.h"
#include "testing/files.h"

namespace bk::session {
namespace {

using testsupport::ScopedEnv;

TEST(TokenFrom, FlagFirstThenTrimmedEnvironment) {
  const struct {
    const char* name;
    std::vector<std::string> argv;
    std::optional<std::string> env;
    std::string want;
  } cases[] = {
      {"nothing", {}, std::nullopt, ""},
      {"environment trimmed", {}, " \tbkt_env\n", "bkt_env"},
      {"white space only", {}, " \n\t ", ""},
      {"flag wins", {"--token", "bkt_flag"}, "bkt_env", "bkt_flag"},
      {"flag kept as given", {"--token= bkt_flag "}, std::nullopt, " bkt_flag "},
      {"empty flag falls back", {"--token="}, "bkt_env", "bkt_env"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("BRINDLEKEEP_TOKEN", c.env);
    Result<cmdline::Args> args = testsupport::parseArgs(c.argv);
    ASSERT_TRUE(args);
    // EXPECT_TRUE keeps the token texts out of a failure report; the case name identifies it.
    EXPECT_TRUE(tokenFrom(*args) == c.want) << c.name;
  }
}

TEST(MachineAccess, NamesAreSafeSlugsInServerOrder) {
  MachineAccess m;
  EXPECT_EQ(m.names(), "");
  // Slugs are listed, not names. The newline becomes a backslash and "n", the escape character
  // "?".
  m.Environments = {{"id1", "Production", "prod", 1, {}}, {"id2", "Dev", "dev\n\x1b", 2, {}}};
  EXPECT_EQ(m.names(), "prod, dev\\n?");
}

}  // namespace
}  // namespace bk::session
