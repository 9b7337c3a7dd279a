#include "frontend/run.h"

#include <gtest/gtest.h>

#include <sstream>

#include "buildinfo/version.h"
#include "frontend/help.h"
#include "testing/files.h"

namespace bk::frontend {
namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

struct Invocation {
  int code;
  std::string out, err;
};

// Runs the program's front end on a device that is not signed in.
class RunTest : public ::testing::Test {
 protected:
  Invocation run(std::vector<std::string> argv) {
    std::istringstream in;
    std::ostringstream out, err;
    const int code = frontend::run(argv, in, out, err);
    return {code, out.str(), err.str()};
  }

  TempDir tmp;
  ScopedEnv config{"BRINDLEKEEP_CONFIG_DIR", tmp / "cfg"};
  ScopedEnv token{"BRINDLEKEEP_TOKEN", std::nullopt};
  ScopedEnv noCheck{"BRINDLEKEEP_NO_UPDATE_CHECK", "1"};
};

TEST_F(RunTest, HelpText) {
  for (const std::vector<std::string>& argv :
       std::vector<std::vector<std::string>>{{},
                                             {"help"},
                                             {"-h"},
                                             {"--help"},
                                             {"help", "get", "--reveal"},
                                             {"--help", "--project", "p", "--", "x"}}) {
    Invocation r = run(argv);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, helpText());
    EXPECT_EQ(r.err, "");
  }
  // The rest is still parsed: a value flag without its value fails first.
  Invocation r = run({"--help", "--project"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brindlekeep: --project needs a value\n");
}

TEST_F(RunTest, Version) {
  EXPECT_EQ(run({"version"}).out, "brindlekeep dev\n");
  buildinfo::setVersion("2026.12.6.37");
  Invocation r = run({"--version"});
  buildinfo::setVersion("dev");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "brindlekeep 2026.12.6.37\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(RunTest, ErrorsAreReportedOnceWithExitCodeOne) {
  const struct {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{"get", "NAME", "--project"}, "brindlekeep: --project needs a value\n"},
      {{"get", "NAME"}, "brindlekeep: not signed in: run `brindlekeep login` first\n"},
      {{"frobnicate"}, "brindlekeep: not signed in: run `brindlekeep login` first\n"},
      {{"--project", "p", "get"}, "brindlekeep: not signed in: run `brindlekeep login` first\n"},
  };
  for (const auto& c : cases) {
    Invocation r = run(c.argv);
    EXPECT_EQ(r.code, 1) << c.argv[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(testsupport::exists(tmp / "cfg"));  // nothing was written
}

TEST_F(RunTest, WithATokenSet) {
  ScopedEnv env("BRINDLEKEEP_TOKEN", "bkt_not_a_real_token");
  const struct {
    std::vector<std::string> argv;
    int code;
    std::string err;
  } cases[] = {
      {{"set", "A", "1"},
       1,
       "brindlekeep: a token can only read secrets, so it can't run `set`: unset BRINDLEKEEP_TOKEN and sign "
       "in "
       "with `brindlekeep login`\n"},
      {{"frobnicate"}, 1, "brindlekeep: unknown command \"frobnicate\": run `brindlekeep help`\n"},
      {{"Get", "A"}, 1, "brindlekeep: unknown command \"Get\": run `brindlekeep help`\n"},
      {{"--project", "p"}, 1, "brindlekeep: unknown command \"--project\": run `brindlekeep help`\n"},
      {{"version"}, 0, ""},
      {{"help"}, 0, ""},
  };
  for (const auto& c : cases) {
    Invocation r = run(c.argv);
    EXPECT_EQ(r.code, c.code) << c.argv[0];
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace bk::frontend
