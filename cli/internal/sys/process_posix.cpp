#include "sys/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "errors/exit_error.h"
#include "sys/errno_error.h"
#include "text/quote.h"

namespace bk::sys {
namespace {

// The signals passed on to the child.
constexpr std::array<int, 6> kForwardedSignals = {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGINT};

std::atomic<int> g_endingInterrupt{0};  // see interruptThatEndedTheChild

}  // namespace

struct SupervisedChild::State {
  std::array<struct sigaction, kForwardedSignals.size()> previous{};
  std::array<bool, kForwardedSignals.size()> installed{};
  pid_t pid = 0;
};

namespace {

// The child's pid once started; before that, and after it has ended, one of these states.
constexpr pid_t kNotStarted = 0;
constexpr pid_t kStarting = -1;
constexpr pid_t kEnded = -2;

// Shared with the signal handler (which may run on any thread), so lock-free atomics only.
std::atomic<pid_t> g_child{kNotStarted};
std::atomic<uint32_t> g_pending{0};  // forwarded signals that arrived before the child existed
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);
static_assert(SIGUSR2 < 32 && SIGTERM < 32 && SIGINT < 32);

constexpr uint32_t bit(int signal) { return uint32_t{1} << signal; }

// The kernel itself sent it: a terminal's Ctrl-C or Ctrl-\ goes to the whole foreground process
// group, so the child got its own copy. kill, sigqueue and tgkill give SI_USER, SI_QUEUE, SI_TKILL.
bool sentToTheGroup(const siginfo_t* info) { return info != nullptr && info->si_code == SI_KERNEL; }

// Async-signal-safe; each pending signal is taken by exactly one caller.
void deliverPending(pid_t child) {
  const uint32_t pending = g_pending.exchange(0);
  for (const int signal : kForwardedSignals) {
    if (pending & bit(signal)) kill(child, signal);  // a child that is already gone is no concern
  }
}

extern "C" void forwardSignal(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  pid_t child = g_child.load();
  if (child > 0) {
    if (!sentToTheGroup(info)) kill(child, signal);
  } else if (child == kNotStarted || (child == kStarting && !sentToTheGroup(info))) {
    // A group signal during the start may already be the child's too; dropping it is the safe side.
    g_pending.fetch_or(bit(signal));
    if ((child = g_child.load()) > 0) deliverPending(child);  // the start finished on another thread
  }
  errno = saved;
}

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

Error systemError(std::string prefix, int code) { return Error(std::move(prefix) + errnoText(code)); }

std::string openerProgram() {
  const char* browser = std::getenv("BROWSER");
  return browser != nullptr && *browser != '\0' ? browser : "xdg-open";
}

}  // namespace

SupervisedChild::SupervisedChild() : state_(std::make_unique<State>()) {
  g_child.store(kNotStarted);
  g_pending.store(0);
  struct sigaction action {};
  action.sa_sigaction = forwardSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kForwardedSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  for (size_t i = 0; i < kForwardedSignals.size(); ++i) {
    state_->installed[i] = sigaction(kForwardedSignals[i], &action, &state_->previous[i]) == 0;
  }
}

SupervisedChild::~SupervisedChild() {
  g_child.store(kEnded);
  for (size_t i = 0; i < kForwardedSignals.size(); ++i) {
    if (state_->installed[i]) sigaction(kForwardedSignals[i], &state_->previous[i], nullptr);
  }
}

Status SupervisedChild::start(std::span<const std::string> argv, std::span<const std::string> environment) {
  if (argv.empty()) return Error("no program to run");
  program_ = argv[0];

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
  g_child.store(kStarting);
  pid_t child = 0;
  if (const int rc = posix_spawnp(&child, args[0], nullptr, attributes.get(), args.data(), env.data());
      rc != 0) {
    g_child.store(kEnded);
    // The shells' statuses for a program that never ran, which scripts test for.
    return withExitCode(systemError("can't start " + text::quote(program_) + ": ", rc),
                        rc == ENOENT ? kProgramNotFound : kProgramNotExecutable);
  }
  state_->pid = child;
  g_child.store(child);
  deliverPending(child);
  return ok();
}

Result<int> SupervisedChild::wait() {
  // Process 1 inherits every orphan of its namespace and must reap them, or they stay zombies.
  const bool reapOrphans = getpid() == 1;
  siginfo_t info{};
  while (true) {
    // WNOWAIT: the ended child stays a zombie, so its pid cannot be reused while signals may
    // still be forwarded to it.
    info = {};
    if (waitid(reapOrphans ? P_ALL : P_PID, reapOrphans ? 0 : static_cast<id_t>(state_->pid), &info,
               WEXITED | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      return systemError("waiting for " + text::quote(program_) + ": ", errno);
    }
    if (info.si_pid == state_->pid) break;
    while (waitpid(info.si_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  g_child.store(kEnded);
  int status = 0;
  while (waitpid(state_->pid, &status, 0) < 0) {
    if (errno != EINTR) return systemError("waiting for " + text::quote(program_) + ": ", errno);
  }
  if (!WIFSIGNALED(status)) return WEXITSTATUS(status);
  if (!reapOrphans && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT)) {
    g_endingInterrupt.store(WTERMSIG(status));
  }
  return 128 + WTERMSIG(status);
}

int interruptThatEndedTheChild() { return g_endingInterrupt.load(); }

void endBySignal(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached
}

Status openInBrowser(std::string_view link, std::span<const std::string> environment) {
  // Everything the intermediate child needs is prepared here: after fork it only spawns and exits.
  std::string program = openerProgram();
  std::string argument(link);
  std::vector<char*> argv = {program.data(), argument.data(), nullptr};
  std::vector<char*> envp = pointers(environment);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return Error("could not start the browser");
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return Error("could not start the browser");
  }
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  // A short-lived child starts the opener and exits at once, so the opener is inherited by init
  // and never lingers here as a zombie; the child's status says whether the start succeeded.
  Status result = Error("could not start the browser");
  const pid_t child = ::fork();
  if (child == 0) {
    // The browser gets nothing of ours beyond its standard streams: not the connection to the
    // server, which is open while it starts, nor libcurl's own descriptors.
    if (::close_range(3, ~0U, 0) != 0) {
      for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    }
    pid_t opener = 0;
    const int rc = posix_spawnp(&opener, argv[0], &actions, &attr, argv.data(), envp.data());
    ::_exit(rc == 0 ? 0 : 127);
  }
  if (child > 0) {
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) result = ok();
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

}  // namespace bk::sys
