#include "commands/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "text/quote.h"

namespace bk::commands {
namespace {

// Shared with the signal handler, so lock-free atomics only.
std::atomic<pid_t> g_child{0};
std::atomic<bool> g_pendingInterrupt{false};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void forwardInterrupt(int) {
  const int saved = errno;
  if (const pid_t child = g_child.load(); child > 0) {
    kill(child, SIGINT);  // a child that is already gone is no concern
  } else {
    g_pendingInterrupt.store(true);  // arrived before the child existed: deliver it on start
  }
  errno = saved;
}

// Catches SIGINT for as long as it lives and restores the earlier disposition afterwards.
class InterruptForwarding {
 public:
  InterruptForwarding() {
    g_child.store(0);
    g_pendingInterrupt.store(false);
    struct sigaction action {};
    action.sa_handler = forwardInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = sigaction(SIGINT, &action, &previous_) == 0;
  }
  ~InterruptForwarding() {
    g_child.store(0);
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
  }
  InterruptForwarding(const InterruptForwarding&) = delete;
  InterruptForwarding& operator=(const InterruptForwarding&) = delete;

  void started(pid_t child) {
    g_child.store(child);
    if (g_pendingInterrupt.exchange(false)) kill(child, SIGINT);
  }
  // Called while the ended child is still a zombie, so its pid cannot have been reused yet.
  void ended() { g_child.store(0); }

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attr_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

std::vector<char*> pointers(std::span<const std::string> strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

Error systemError(std::string prefix, int code) {
  return Error(std::move(prefix) + lowerFirst(std::strerror(code)));
}

}  // namespace

Result<int> spawnAndWait(std::span<const std::string> argv, std::span<const std::string> environment) {
  if (argv.empty()) return Error("no program to run");

  SpawnAttributes attributes;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(attributes.get(), &all);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args = pointers(argv);
  std::vector<char*> env = pointers(environment);

  InterruptForwarding forwarding;  // before the start, so an early interrupt cannot end this process
  pid_t child = 0;
  if (const int rc = posix_spawnp(&child, args[0], nullptr, attributes.get(), args.data(), env.data());
      rc != 0) {
    return systemError("can't start " + text::quote(argv[0]) + ": ", rc);
  }
  forwarding.started(child);

  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return systemError("waiting for " + text::quote(argv[0]) + ": ", errno);
  }
  forwarding.ended();
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return systemError("waiting for " + text::quote(argv[0]) + ": ", errno);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bk::commands
