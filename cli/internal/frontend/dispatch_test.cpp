/*
 * Checks how command names are routed, using openers that read no keys and reach no server.
 * dispatchFake parses the arguments, runs dispatchWith on the fakes and returns the status with
 * both captured streams. Without a prepared session an opener fails with a marker text, which
 * tells a test which opener ran; with one, the command's own code runs and its output is compared.
 * The prepared session and the recorded token are globals, cleared by the fixture after each test.
 */
#include "frontend/dispatch.h"
#include "testing/messages.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "frontend/completion.h"
#include "frontend/report.h"
#include "session/machine.h"
#include "testing/files.h"

namespace bk::frontend {
namespace {

using testsupport::ScopedEnv;

// Session openers that record their use and hand out a prepared session or a marker error.
std::optional<session::Session> preparedSession;
// Written only by fakeMachine, so an empty value after a dispatch means the token opener was not
// called.
std::string machineToken;

Result<session::Session> fakeSignedIn() {
  // The session is moved out, so a test that dispatches again has to prepare a new one first.
  if (preparedSession) return std::move(*preparedSession);
  return Error("signed-in session opened");
}
Result<session::Session> fakeMachine(const std::string& token, const cmdline::Args&) {
  machineToken = token;
  if (preparedSession) return std::move(*preparedSession);
  return Error("token session opened");
}
// `machineWithCopy` keeps its null default, so commands that read a saved copy, such as `get`,
// reach fakeMachine as well.
constexpr SessionOpeners kFakes{fakeSignedIn, fakeMachine};

struct Outcome {
  Status status;
  std::string out, err;
};

Outcome dispatchFake(std::string_view command, std::vector<std::string> argv = {}) {
  Result<cmdline::Args> args = cmdline::parse(argv, knownFlags(), command);
  // Arguments that don't parse are a mistake in the test itself, and there is no status to return
  // for them.
  if (!args) std::abort();
  std::istringstream in;
  std::ostringstream out, err;
  Outcome o{dispatchWith(kFakes, command, *args, {in, out, err}), "", ""};
  o.out = out.str();
  o.err = err.str();
  return o;
}

using testsupport::messageOf;

class DispatchTest : public ::testing::Test {
 protected:
  // A session left over here would make the next test run a real command where it expects a marker
  // error.
  void TearDown() override {
    preparedSession.reset();
    machineToken.clear();
  }
  // Keeps a token in the developer's own environment from choosing the opener. Tests that need a
  // token put their own ScopedEnv over this one.
  ScopedEnv token{"BRINDLEKEEP_TOKEN", std::nullopt};
};

TEST_F(DispatchTest, CommandSets) {
  for (std::string_view c : {"whoami", "projects", "envs", "link", "trust", "secrets", "ls", "get", "set",
                             "unset", "rm", "export", "inject", "run"}) {
    EXPECT_TRUE(isSignedInCommand(c)) << c;
  }
  for (std::string_view c : {"whoami", "envs", "secrets", "ls", "get", "export", "inject", "run"}) {
    EXPECT_TRUE(isTokenCommand(c)) << c;
  }
  // Three reasons for false: commands that need a signed-in user, `help`, which needs no session,
  // and names the table doesn't hold. `Get` belongs to the last, as names match by exact case.
  for (std::string_view c : {"projects", "link", "trust", "set", "unset", "rm", "help", "Get", ""}) {
    EXPECT_FALSE(isTokenCommand(c)) << c;
  }
  // `whoami ` with a trailing blank is not trimmed to `whoami`, so it is no command at all.
  for (std::string_view c :
       {"help", "login", "logout", "update", "completion", "version", "GET", "whoami "}) {
    EXPECT_FALSE(isSignedInCommand(c)) << c;
  }
}

TEST_F(DispatchTest, TokenGate) {
  // The blanks around the value are part of the test: the opener must receive the token without
  // them.
  ScopedEnv env("BRINDLEKEEP_TOKEN", " bkt_from_env ");
  // The wanted text shows how far each name came: a marker means the token opener ran, the token
  // message means the gate refused, and the unknown-command message means the table had no entry.
  // A flag typed in the command's place, `--project`, is treated as a name too, and control bytes
  // are escaped in the answer.
  const struct {
    std::string_view command;
    std::string want;
  } cases[] = {
      {"whoami", "token session opened"},
      {"envs", "token session opened"},
      {"secrets", "token session opened"},
      {"ls", "token session opened"},
      {"get", "token session opened"},
      {"export", "token session opened"},
      {"inject", "token session opened"},
      {"run", "token session opened"},
      {"set",
       "a token can only read secrets, so it can't run `set`: unset BRINDLEKEEP_TOKEN and sign in with "
       "`brindlekeep login`"},
      {"projects",
       "a token can only read secrets, so it can't run `projects`: unset BRINDLEKEEP_TOKEN and sign in "
       "with `brindlekeep login`"},
      {"rm",
       "a token can only read secrets, so it can't run `rm`: unset BRINDLEKEEP_TOKEN and sign in with "
       "`brindlekeep login`"},
      {"link",
       "a token can only read secrets, so it can't run `link`: unset BRINDLEKEEP_TOKEN and sign in with "
       "`brindlekeep login`"},
      {"trust",
       "a token can only read secrets, so it can't run `trust`: unset BRINDLEKEEP_TOKEN and sign in with "
       "`brindlekeep login`"},
      {"unset",
       "a token can only read secrets, so it can't run `unset`: unset BRINDLEKEEP_TOKEN and sign in with "
       "`brindlekeep login`"},
      {"Get", "unknown command \"Get\": run `brindlekeep help` (did you mean `get`?)"},
      {"--project", "unknown command \"--project\": run `brindlekeep help`"},
      {"\x1b[1m\n", "unknown command \"\\x1b[1m\\n\": run `brindlekeep help`"},
  };
  for (const auto& c : cases) {
    Outcome o = dispatchFake(c.command);
    EXPECT_EQ(messageOf(o.status), c.want) << c.command;
  }
  // Written as a comparison inside EXPECT_TRUE, which on failure prints the expression and not the
  // token's text.
  EXPECT_TRUE(machineToken == "bkt_from_env");

  // The flag wins over the environment.
  dispatchFake("get", {"--token", "bkt_from_flag"});
  EXPECT_TRUE(machineToken == "bkt_from_flag");
}

TEST_F(DispatchTest, WithoutATokenEverySessionCommandOpensTheSignedInSession) {
  // `whoami` and `ls` would accept a token, `set` and `projects` would not; with none set, the
  // four end at the same opener.
  for (std::string_view command : {"whoami", "set", "projects", "ls"}) {
    EXPECT_EQ(messageOf(dispatchFake(command).status), "signed-in session opened") << command;
  }
  EXPECT_TRUE(machineToken.empty());
}

TEST_F(DispatchTest, CommandsWithoutASessionIgnoreTheToken) {
  ScopedEnv env("BRINDLEKEEP_TOKEN", "bkt_x");
  for (std::string_view command : {"help", "-h", "--help"}) {
    // dispatchWith doesn't check for flags that a command ignores, so `--reveal` must not keep
    // help from printing.
    Outcome o = dispatchFake(command, {"--reveal"});
    EXPECT_TRUE(o.status) << command;
    EXPECT_TRUE(o.out.starts_with("Brindle Keep: end-to-end encrypted secrets")) << command;
  }
  for (std::string_view command : {"version", "--version"}) {
    Outcome o = dispatchFake(command);
    EXPECT_TRUE(o.status);
    EXPECT_EQ(o.out, "brindlekeep dev\n");
  }
  {
    Outcome o = dispatchFake("completion", {"bash"});
    EXPECT_TRUE(o.status);
    EXPECT_EQ(o.out, completionScript(Shell::bash));
  }
  // These run their own code, so their result isn't fixed here. The message is only searched for
  // the tail shared by both opener markers and for the token refusal.
  for (std::string_view command : {"login", "logout", "update"}) {
    const std::string message = messageOf(dispatchFake(command).status);
    EXPECT_EQ(message.find("session opened"), std::string::npos) << command;
    EXPECT_EQ(message.find("token"), std::string::npos) << command;
  }
  EXPECT_TRUE(machineToken.empty());
}

// Signed in, signed out or with a token: a name that is no command opens no session.
TEST_F(DispatchTest, UnknownCommandsNeverOpenASession) {
  const struct {
    std::string_view command;
    std::optional<std::string> token;
    std::string want;
  } cases[] = {
      {"frobnicate", std::nullopt, "unknown command \"frobnicate\": run `brindlekeep help`"},
      {"sercets", std::nullopt,
       "unknown command \"sercets\": run `brindlekeep help` (did you mean `secrets`?)"},
      {"lgoin", "bkt_x", "unknown command \"lgoin\": run `brindlekeep help` (did you mean `login`?)"},
      {"SECRETS", "bkt_x", "unknown command \"SECRETS\": run `brindlekeep help` (did you mean `secrets`?)"},
      {"", std::nullopt, "unknown command \"\": run `brindlekeep help`"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("BRINDLEKEEP_TOKEN", c.token);
    session::Session s;
    // Gives sayWarnings something to report, so that an empty error stream carries meaning below.
    s.Unreadable = {"id-1"};
    preparedSession = std::move(s);
    Outcome o = dispatchFake(c.command);
    EXPECT_EQ(messageOf(o.status), c.want);
    EXPECT_EQ(o.err, "");                      // no unreadable warning: no session
    EXPECT_TRUE(preparedSession.has_value());  // neither opener ran
    EXPECT_TRUE(machineToken.empty());
  }
}

TEST_F(DispatchTest, WhoamiSignedIn) {
  // Control characters must not reach the terminal. In the email the newline is shown as a
  // backslash and `n`; in the name the escape and bell bytes each become `?`, giving `?]0;title?`.
  const struct {
    std::string email, name, want;
  } cases[] = {
      {"ada@example.com", "Ada Lovelace", "ada@example.com (Ada Lovelace) on https://keep.example.com\n"},
      {"ada@example.com", "", "ada@example.com (no name set) on https://keep.example.com\n"},
      {"evil\n@example.com", "\x1b]0;title\a",
       "evil\\n@example.com (?]0;title?) on https://keep.example.com\n"},
  };
  for (const auto& c : cases) {
    session::Session s;
    s.Creds.Email = c.email;
    s.Creds.Name = c.name;
    s.Creds.Server = "https://keep.example.com";
    preparedSession = std::move(s);
    Outcome o = dispatchFake("whoami");
    EXPECT_TRUE(o.status);
    EXPECT_EQ(o.out, c.want);
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(DispatchTest, WhoamiWithAToken) {
  ScopedEnv env("BRINDLEKEEP_TOKEN", "bkt_x");
  session::Session s;
  s.Creds.Server = "https://keep.example.com";
  auto access = std::make_shared<session::MachineAccess>();
  access->Token.Name = "deploy\tbot";
  access->Project.Name = "Web\nshop";
  // The line lists slugs, not names: `prod` and `stag?` appear, `Production` and `Staging` don't.
  // The tab in the token's name comes out as a blank.
  access->Environments = {{"i1", "Production", "prod", 1, {}}, {"i2", "Staging", "stag\x07", 1, {}}};
  s.machine = access;
  preparedSession = std::move(s);
  Outcome o = dispatchFake("whoami");
  EXPECT_TRUE(o.status);
  EXPECT_EQ(o.out,
            "token deploy bot for the project Web\\nshop on https://keep.example.com, opens: prod, stag?\n");
}

}  // namespace
}  // namespace bk::frontend
