#include "commands/spawn.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/files.h"

namespace bk::commands {
namespace {

using testsupport::TempDir;

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

const std::vector<std::string> kPath = {"PATH=/usr/bin:/bin"};

TEST(Spawn, ExitStatusPassesBack) {
  for (int code : {0, 1, 3, 255}) {
    Result<int> r = spawnAndWait({{"sh", "-c", "exit " + std::to_string(code)}}, kPath);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, code);
  }
  Result<int> killed = spawnAndWait({{"sh", "-c", "kill -TERM $$"}}, kPath);
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(*killed, -1);
}

TEST(Spawn, StartFailures) {
  Result<int> missing = spawnAndWait({{"brindlekeep-no-such-program"}}, kPath);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "can't start \"brindlekeep-no-such-program\": no such file or directory");

  TempDir tmp;
  const std::string script = tmp / "not-executable";
  std::ofstream(script) << "#!/bin/sh\nexit 0\n";
  Result<int> denied = spawnAndWait({{script}}, kPath);
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().message(), "can't start \"" + script + "\": permission denied");
}

TEST(Spawn, ExactEnvironmentAndArguments) {
  TempDir tmp;
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "=C:=odd", "MULTI=a\nb", "EMPTY=", "Z=last"};
  // /proc/PID/environ of the shell is the block it was started with, before it adds anything.
  Result<int> r = spawnAndWait({{"sh", "-c", "cat /proc/$$/environ > \"$1\"; printf '%s\\0' \"$@\" > \"$2\"",
                                 "sh", tmp / "env", tmp / "args", "two words", ""}},
                               env);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 0);
  std::string expected;
  for (const std::string& e : env) expected += e + '\0';
  EXPECT_EQ(slurp(tmp / "env"), expected);
  EXPECT_EQ(slurp(tmp / "args"),
            std::string(tmp / "env") + '\0' + (tmp / "args") + '\0' + "two words" + '\0' + '\0');
}

// The child starts with default dispositions and an empty mask whatever this process set up.
TEST(Spawn, ChildSignalStateIsClean) {
  TempDir tmp;
  struct sigaction ignore {
  }, oldTerm{}, oldPipe{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &oldTerm);
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigaddset(&block, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &block, &oldMask);

  Result<int> r =
      // exec: a shell waiting for its child blocks every signal, so read the state in the exec'd program.
      spawnAndWait({{"sh", "-c", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status > \"$0\"", tmp / "status"}},
                   kPath);
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  ASSERT_TRUE(r.ok());
  const std::string status = slurp(tmp / "status");
  ASSERT_TRUE(status.starts_with("SigBlk:\t0000000000000000\nSigIgn:\t")) << status;
  // glibc's posix_spawn leaves its two internal signals (32 and 33) ignored; every real one is default.
  const uint64_t ignored = std::stoull(status.substr(status.find("SigIgn:\t") + 8), nullptr, 16);
  EXPECT_EQ(ignored & ~((uint64_t{1} << 31) | (uint64_t{1} << 32)), 0u) << status;
}

// An interrupt while the child runs goes to the child; this process carries on and reports the
// child's status.
TEST(Spawn, InterruptIsForwardedAndSurvived) {
  TempDir tmp;
  const std::string ready = tmp / "ready";
  std::thread interrupter([&] {
    for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(getpid(), SIGINT);
  });
  Result<int> r = spawnAndWait(
      {{"sh", "-c",
        "trap 'exit 7' INT; : > \"$0\"; i=0; while [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done; exit 9",
        ready}},
      kPath);
  interrupter.join();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 7);

  // Afterwards the earlier disposition is back.
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace bk::commands
