#include "sys/process.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "errors/exit_error.h"
#include "testing/files.h"

namespace bk::sys {
namespace {

using testsupport::TempDir;

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

const std::vector<std::string> kPath = {"PATH=/usr/bin:/bin"};

Result<int> spawnAndWait(std::span<const std::string> argv, std::span<const std::string> environment) {
  SupervisedChild child;
  if (Status started = child.start(argv, environment); !started) return std::move(started).error();
  return child.wait();
}

// As a shell reports it: the exit code, or 128 + N for a child that signal N ended.
TEST(Spawn, ExitStatusPassesBack) {
  const struct {
    const char* script;
    int status;
  } kCases[] = {{"exit 0", 0},          {"exit 1", 1},          {"exit 3", 3},         {"exit 255", 255},
                {"kill -TERM $$", 143}, {"kill -KILL $$", 137}, {"kill -SEGV $$", 139}};
  for (const auto& c : kCases) {
    Result<int> r = spawnAndWait({{"sh", "-c", c.script}}, kPath);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, c.status) << c.script;
  }
}

TEST(Spawn, StartFailures) {
  Result<int> missing = spawnAndWait({{"brindlekeep-no-such-program"}}, kPath);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "can't start \"brindlekeep-no-such-program\": no such file or directory");
  ASSERT_NE(missing.error().as<ExitError>(), nullptr);
  EXPECT_EQ(missing.error().as<ExitError>()->code, 127);
  EXPECT_EQ(missing.error().as<ExitError>()->message, Message::printed);

  TempDir tmp;
  const std::string script = tmp / "not-executable";
  std::ofstream(script) << "#!/bin/sh\nexit 0\n";
  Result<int> denied = spawnAndWait({{script}}, kPath);
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().message(), "can't start \"" + script + "\": permission denied");
  ASSERT_NE(denied.error().as<ExitError>(), nullptr);
  EXPECT_EQ(denied.error().as<ExitError>()->code, 126);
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

// Sends `signal` to this process as the kernel does for a key typed at a terminal (si_code
// SI_KERNEL, which a process may only use on itself), to the calling thread so that it is handled
// before this returns.
void sendAsTerminal(int signal) {
  siginfo_t info{};
  info.si_signo = signal;
  info.si_code = SI_KERNEL;
  ASSERT_EQ(syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), signal, &info), 0) << std::strerror(errno);
}

void sendQueued(int signal) { ASSERT_EQ(sigqueue(getpid(), signal, sigval{}), 0); }
void sendKill(int signal) { ASSERT_EQ(kill(getpid(), signal), 0); }

// Each forwarded signal goes to the child, whoever sent it (kill, sigqueue, the kernel for a
// terminal): the child, in a process group of its own, has no copy of its own. This process
// carries on and reports the child's status; afterwards the earlier dispositions are back.
TEST(Spawn, ForwardsEverySignalThatReachesIt) {
  const struct {
    void (*send)(int);
    int signal;
    const char* logged;
  } kCases[] = {
      {sendKill, SIGHUP, "HUP\nTERM\n"},         {sendKill, SIGINT, "INT\nTERM\n"},
      {sendKill, SIGQUIT, "QUIT\nTERM\n"},       {sendKill, SIGUSR2, "USR2\nTERM\n"},
      {sendQueued, SIGUSR1, "USR1\nTERM\n"},     {sendAsTerminal, SIGINT, "INT\nTERM\n"},
      {sendAsTerminal, SIGQUIT, "QUIT\nTERM\n"},
  };
  for (const auto& c : kCases) {
    TempDir tmp;
    const std::string ready = tmp / "ready", log = tmp / "log";
    std::thread sender([&] {
      for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      c.send(c.signal);
      // The shell runs its traps in signal-number order, so TERM is logged last either way.
      sendKill(SIGTERM);
    });
    Result<int> r = spawnAndWait({{"sh", "-c",
                                   "for s in HUP INT QUIT USR1 USR2; do trap \"echo $s >> $1\" $s; done; "
                                   "trap 'echo TERM >> \"$1\"; exit 7' TERM; : > \"$0\"; "
                                   "i=0; while [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; exit 9",
                                   ready, log}},
                                 kPath);
    sender.join();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, 7) << c.logged;
    EXPECT_EQ(slurp(log), c.logged);
  }
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGINT}) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
  }
}

// A signal that arrives before the child exists is not lost: the child gets it as it starts
// (here before it can catch it, so it ends by it).
TEST(Spawn, ASignalBeforeTheStartIsDeliveredOnStart) {
  for (void (*send)(int) : {sendKill, sendAsTerminal}) {
    SupervisedChild child;
    send(SIGUSR1);
    ASSERT_TRUE(child.start({{"sleep", "10"}}, kPath).ok());
    Result<int> r = child.wait();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, 128 + SIGUSR1);
  }
}

}  // namespace
}  // namespace bk::sys
