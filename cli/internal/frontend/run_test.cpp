/*
 * Runs the whole front end in process, from argument list to exit code, and compares the output
 * and error text exactly. The fixture points the configuration at a directory that doesn't exist
 * yet, clears the token and turns the update check off, so the surroundings don't change the
 * results. Tables then cover help, refused command lines and the effect of a token. A
 * not-signed-in error serves as proof that a command line got past parsing and help.
 */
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
  // Input is empty and both output streams are captured. The call needs its `frontend::`
  // qualifier, since plain `run` would find this member.
  Invocation run(std::vector<std::string> argv) {
    std::istringstream in;
    std::ostringstream out, err;
    const int code = frontend::run(argv, in, out, err);
    return {code, out.str(), err.str()};
  }

  // Must stay above `config`, whose initializer uses its path: members are built in declaration
  // order.
  TempDir tmp;
  ScopedEnv config{"BRINDLEKEEP_CONFIG_DIR", tmp / "cfg"};
  // Unset, because a token from the surrounding environment would change which error comes back.
  ScopedEnv token{"BRINDLEKEEP_TOKEN", std::nullopt};
  ScopedEnv noCheck{"BRINDLEKEEP_NO_UPDATE_CHECK", "1"};
};

TEST_F(RunTest, HelpText) {
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {}, {"help"}, {"-h"}, {"--help"}, {"--help", "--project", "p", "--", "x"}}) {
    Invocation r = run(argv);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, helpText(helpWidth()));
    EXPECT_EQ(r.err, "");
  }
  // The rest is still parsed: a value flag without its value fails first.
  Invocation r = run({"--help", "--project"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brindlekeep: --project needs a value\n");
}

// `help COMMAND`, and -h or --help anywhere before "--", print that command's help and do nothing
// else; after "--" or as a flag's value they are not asking for help.
TEST_F(RunTest, OneCommandsHelp) {
  const std::string get = commandHelp(*findCommand("get"), helpWidth());
  const std::string secrets = commandHelp(*findCommand("secrets"), helpWidth());
  const std::string help = commandHelp(*findCommand("help"), helpWidth());
  // `--help=false` switches the flag off, so `get` goes on to fail, and in the `set` row `-h` is
  // the note's text. In `-h -h` the first names the help command and the second asks for its help.
  const struct {
    std::vector<std::string> argv;
    int code;
    std::string out, err;
  } cases[] = {
      {{"help", "get"}, 0, get, ""},
      {{"help", "get", "--reveal", "extra"}, 0, get, ""},
      {{"help", "ls"}, 0, secrets, ""},
      {{"get", "--help"}, 0, get, ""},
      {{"get", "NAME", "-h", "--env", "prod"}, 0, get, ""},
      {{"ls", "-h"}, 0, secrets, ""},
      {{"help", "--help"}, 0, help, ""},
      {{"-h", "-h"}, 0, help, ""},
      {{"get", "--help=false"}, 1, "", "brindlekeep: not signed in: run `brindlekeep login` first\n"},
      {{"set", "NAME", "--note", "-h"}, 1, "", "brindlekeep: not signed in: run `brindlekeep login` first\n"},
      {{"run", "--", "prog", "--help"}, 1, "", "brindlekeep: not signed in: run `brindlekeep login` first\n"},
      {{"help", "sercets"},
       1,
       "",
       "brindlekeep: unknown command \"sercets\": run `brindlekeep help` (did you mean `secrets`?)\n"},
  };
  // The failure text reads argv[1], so each row needs at least two arguments.
  for (const auto& c : cases) {
    Invocation r = run(c.argv);
    EXPECT_EQ(r.code, c.code) << c.argv[0] << " " << c.argv[1];
    EXPECT_EQ(r.out, c.out) << c.argv[0] << " " << c.argv[1];
    EXPECT_EQ(r.err, c.err) << c.argv[0] << " " << c.argv[1];
  }
}

TEST_F(RunTest, Version) {
  EXPECT_EQ(run({"version"}).out, "brindlekeep dev\n");
  buildinfo::setVersion("2026.12.6.37");
  Invocation r = run({"--version"});
  // The version is shared by the whole process, so it goes back to `dev` before anything else
  // runs.
  buildinfo::setVersion("dev");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "brindlekeep 2026.12.6.37\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(RunTest, ErrorsAreReportedOnceWithExitCodeOne) {
  // The first argument is taken as the command, so `--project p get` fails on `--project` and
  // never reaches `get`. The near miss `sercets` gets a suggestion, `frobnicate` none.
  const struct {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{"get", "NAME", "--project"}, "brindlekeep: --project needs a value\n"},
      {{"get", "NAME"}, "brindlekeep: not signed in: run `brindlekeep login` first\n"},
      {{"frobnicate"}, "brindlekeep: unknown command \"frobnicate\": run `brindlekeep help`\n"},
      {{"sercets"},
       "brindlekeep: unknown command \"sercets\": run `brindlekeep help` (did you mean `secrets`?)\n"},
      {{"--project", "p", "get"}, "brindlekeep: unknown command \"--project\": run `brindlekeep help`\n"},
      {{"get", "NAME", "--envv", "x"},
       "brindlekeep: unknown flag --envv: run `brindlekeep get --help` (did you mean --env?)\n"},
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
  // With a token, `set` is refused for needing a sign-in, while unknown commands fail as they do
  // without one and `version` and `help` still work. Names are case-sensitive: `Get` is unknown,
  // though `get` is suggested.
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
      {{"Get", "A"},
       1,
       "brindlekeep: unknown command \"Get\": run `brindlekeep help` (did you mean `get`?)\n"},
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
