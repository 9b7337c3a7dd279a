/*
 * Pins the refusals of both command-line checks word for word, along with inputs they must accept.
 * Each test walks a table in which an empty wanted text means acceptance. The flag cases look up
 * real entries of the command table, so adding a flag to a command or reordering its flags changes
 * the messages expected here.
 */
#include "frontend/flag_check.h"

#include <gtest/gtest.h>

namespace bk::frontend {
namespace {

// The listed flags follow the table's order, and the token flags appear in the list only when a
// token is in use, as the two `get` cases show. A command with no flags to list, `logout`, gets no
// parenthesis. `help` is accepted though no list names it.
TEST(CheckFlagsRead, RefusesWhatTheCommandWouldIgnore) {
  const struct {
    std::string typed;
    std::vector<std::string> flags;
    bool token;
    std::string want;  // empty: accepted
  } cases[] = {
      {"get",
       {"output"},
       false,
       "get does not take --output (it reads --project, --env, --fallback, --fallback-max-age, --offline): "
       "run "
       "`brindlekeep get --help`"},
      {"get",
       {"output"},
       true,
       "get does not take --output (it reads --project, --env, --token, --server, --insecure, --fallback, "
       "--fallback-max-age, --offline): run `brindlekeep get --help`"},
      {"secrets",
       {"format"},
       false,
       "secrets does not take --format (it reads --reveal, --json, --project, --env, --fallback, "
       "--fallback-max-age, --offline): run `brindlekeep secrets --help`"},
      {"ls",
       {"output", "reveal"},
       false,
       "ls does not take --output (it reads --reveal, --json, --project, --env, --fallback, "
       "--fallback-max-age, --offline): run `brindlekeep ls --help`"},
      {"export",
       {"json"},
       false,
       "export does not take --json (it reads --format, --output, --allow-dangerous, --project, --env, "
       "--fallback, --fallback-max-age, --offline, --quiet): run `brindlekeep export --help`"},
      {"projects",
       {"project", "env"},
       false,
       "projects does not take --env (it reads --json): run `brindlekeep projects --help`"},
      {"logout", {"server"}, false, "logout does not take --server: run `brindlekeep logout --help`"},
      {"secrets",
       {"server"},
       false,
       "secrets reads --server only with a machine token (BRINDLEKEEP_TOKEN or --token): run `brindlekeep "
       "secrets --help`"},
      {"secrets", {"server", "insecure", "token"}, true, ""},
      {"login", {"server", "insecure", "no-browser"}, false, ""},
      {"set", {"note", "project", "env", "help"}, false, ""},
      {"logout", {"help"}, false, ""},
  };
  for (const auto& c : cases) {
    const Command* command = findCommand(c.typed);
    // Stops here on a name the table lacks, since the pointer is dereferenced below.
    ASSERT_NE(command, nullptr) << c.typed;
    cmdline::Args args;
    // The value is arbitrary, as the check looks at names alone.
    for (const std::string& flag : c.flags) args.flags[flag] = "x";
    const Status checked = checkFlagsRead(*command, c.typed, args, c.token);
    if (c.want.empty()) {
      EXPECT_TRUE(checked) << c.typed << ": " << checked.error().message();
    } else {
      // Stops before the error of an accepted command line is read.
      ASSERT_FALSE(checked) << c.typed;
      EXPECT_EQ(checked.error().message(), c.want);
    }
  }
}

// The suggested line must survive being pasted into a shell. The script `echo "it's $HOME"` is put
// in single quotes, its apostrophe written as `'\''`, and an empty argument becomes `''` so that
// it isn't lost.
TEST(CheckProgramSeparator, ShowsTheCommandLineWithTheSeparator) {
  const struct {
    std::vector<std::string> args;
    std::string want;  // empty: accepted
  } cases[] = {
      {{"npm", "start"}, "put -- before the program: brindlekeep run -- npm start"},
      {{"--env", "prod", "sh", "-c", "echo \"it's $HOME\""},
       "put -- before the program: brindlekeep run -- sh -c 'echo \"it'\\''s $HOME\"'"},
      {{"--env=prod", "--allow-dangerous", "./deploy.sh", ""},
       "put -- before the program: brindlekeep run -- ./deploy.sh ''"},
      {{"--project", "web", "--", "npm", "start"}, ""},
      {{"ignored", "--", "npm"}, ""},  // words before "--" are ignored, as always
      {{"--env", "--", "npm"},
       "put -- before the program: brindlekeep run -- npm"},  // "--" was --env's value
      {{"--project", "web"}, ""},  // no program at all: the usage says what is missing
      {{}, ""},
  };
  for (const auto& c : cases) {
    const Status checked = checkProgramSeparator(c.args);
    if (c.want.empty()) {
      EXPECT_TRUE(checked) << checked.error().message();
    } else {
      ASSERT_FALSE(checked) << c.want;
      EXPECT_EQ(checked.error().message(), c.want);
    }
  }
}

}  // namespace
}  // namespace bk::frontend
