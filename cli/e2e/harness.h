// End-to-end harness: the built `brindlekeep` binary run as a subprocess against the stand-in
// service, which runs in this test process on 127.0.0.1.
//
//   class MyTest : public bk::e2e::BinaryTest {};
//
//   TEST_F(MyTest, Whoami) {
//     devserver::UserRef me = server.world().addUser("me@example.test", "Me");
//     signIn(me);                                   // credentials.json as `login` would save it
//     bk::e2e::Outcome o = run({"whoami"});
//     EXPECT_EQ(o.code, 0);
//     EXPECT_EQ(o.out, "me@example.test (Me) on " + server.URL() + "\n");
//     EXPECT_EQ(o.err, "");
//   }
//
// Every test gets its own home directory (`home`), configuration directory (`config`, passed as
// BRINDLEKEEP_CONFIG_DIR) and working directory (`work`, inside `home`, so the search for a link
// file stops at `home`). The binary sees only the variables in `env`: PATH, HOME,
// BRINDLEKEEP_CONFIG_DIR and BRINDLEKEEP_NO_UPDATE_CHECK=1 to begin with; CI and every other
// BRINDLEKEEP_ variable are unset unless a test adds them (to `env`, or per run through `extra`).
// Standard input is the `input` text, or empty; stdout, stderr and the exit status come back
// exactly. The world may be changed freely between runs: nothing talks to the service then.
//
// A fixture constructed with Transport::kTls gets the service over HTTPS instead, with its
// throwaway certificate authority in `caFile` and SSL_CERT_FILE naming it in `env`.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devserver/server.h"
#include "devserver/world.h"
#include "testing/files.h"

namespace bk::e2e {

// The path of the built program.
std::string binaryPath();

// With BK_E2E_WINDOWS_EXE naming a built brindlekeep.exe, the runs start that program under wine
// (BK_WINE, or /usr/lib/wine/wine64) instead, in the wine prefix of the test's own environment.
bool underWine();
// A variable of the test's own environment, empty when unset.
std::string testVariable(const char* name);
// The wine prefix variables of the test's environment, for a program it runs under wine.
std::map<std::string, std::string> wineVariables();
// The program and leading arguments that start brindlekeep: {binaryPath()}, or {wine, exe}.
std::vector<std::string> brindlekeepCommand();
// Checks `done` every few milliseconds until it holds or 30 seconds have passed.
bool eventually(const std::function<bool()>& done);
// A path of this machine as the program under test writes it: as it is, or under wine as the
// Windows path of drive Z: (`/tmp/x/.env` is `Z:\tmp\x\.env`).
std::string shownPath(const std::string& path);

// Checks that a file the program wrote is private: mode 0600 here. Under wine the Windows access
// list is what makes it so; the Windows unit tests check that list, since a Linux process sees
// only wine's stand-in mode.
void expectPrivateFile(const std::string& path);

// Ends a test that cannot run under wine, saying why; the README lists these.
#define BK_NOT_UNDER_WINE(why) \
  if (::bk::e2e::underWine()) GTEST_SKIP() << "not under wine: " << why

struct Outcome {
  int code = -1;  // exit status; 128 + the signal number when a signal ended it
  std::string out;
  std::string err;
  long peakKiB = 0;  // the largest resident size the program reached; set by runMeasured only
};

// One run of `program` with exactly `env` as its environment, `input` on standard input, in `cwd`.
// A run that has not ended after two minutes is killed and reported as a test failure.
Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& input,
                   const std::string& cwd);

// Where a started program's standard streams lead: files, opened as runProgram opens them.
struct Redirects {
  std::string in = "/dev/null";
  std::string out;
  std::string err;
};

// Starts `program` as runProgram does but without waiting for it. Returns its pid, or -1 after
// recording a test failure.
pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const Redirects& streams,
                   const std::string& cwd);

// Waits for a started program and returns its wait status; one that has not ended after two
// minutes is killed and reported as a test failure.
int awaitExit(pid_t pid);

using devserver::Transport;

class BinaryTest : public ::testing::Test {
 protected:
  explicit BinaryTest(Transport transport = Transport::kPlainHttp) : transport_(transport) {}
  void SetUp() override;

  // Runs brindlekeep with `args` in `work`; `extra` adds to (or, with an empty value, replaces) `env`.
  Outcome run(const std::vector<std::string>& args, const std::string& input = "",
              const std::map<std::string, std::string>& extra = {});
  // Run, with the program's own peak memory in peakKiB: it is started through a small launcher,
  // since a program started from the test process counts the test's memory as its own.
  Outcome runMeasured(const std::vector<std::string>& args);

  // Saves `user`'s credentials for this server, as a completed `login` would; with `via`, for that
  // URL instead (a proxy in front of this server).
  void signIn(const devserver::UserRef& user, const std::string& via = "");

  // The variables of a token session: BRINDLEKEEP_TOKEN and BRINDLEKEEP_SERVER (this server).
  std::map<std::string, std::string> tokenEnv(const std::string& tokenText) const;

  testsupport::TempDir root;
  std::string home = root / "home";
  std::string config = root / "config";
  std::string work = root / "home/work";
  std::string caFile = root / "ca.pem";  // over TLS only
  std::map<std::string, std::string> env;
  devserver::Server server;  // started by SetUp; build the world through server.world()

 private:
  Transport transport_;
};

}  // namespace bk::e2e
