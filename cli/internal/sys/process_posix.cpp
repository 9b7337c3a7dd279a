#include "sys/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "errors/exit_error.h"
#include "sys/errno_error.h"
#include "sys/fd.h"
#include "text/quote.h"

namespace bk::sys {
namespace {

// The signals passed on to the child.
constexpr std::array<int, 6> kForwardedSignals = {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGINT};

std::atomic<int> g_endingInterrupt{0};  // see interruptThatEndedTheChild

// Signals the caller left ignored, one bit each (see rememberIgnoredSignals). Written once, before
// any other thread exists.
uint64_t g_ignoredAtStart = 0;

bool ignoredAtStart(int signal) { return signal < 64 && (g_ignoredAtStart >> signal & 1) != 0; }

}  // namespace

struct SupervisedChild::State {
  std::array<struct sigaction, kForwardedSignals.size()> previous{};
  std::array<bool, kForwardedSignals.size()> installed{};
  pid_t pid = 0;
  Fd terminal;  // valid while the child's group holds its foreground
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

// Async-signal-safe; each pending signal is taken by exactly one caller.
void deliverPending(pid_t child) {
  const uint32_t pending = g_pending.exchange(0);
  for (const int signal : kForwardedSignals) {
    if (pending & bit(signal)) kill(child, signal);  // a child that is already gone is no concern
  }
}

// The terminal whose foreground the child's process group holds, or -1.
std::atomic<int> g_terminal{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// A hung-up terminal's shell hangs up its jobs and leaves, and as its session's leader leaves,
// the kernel sends SIGHUP to the group that held the terminal's foreground: the child's. The
// shell's SIGHUP to this program is not sent on as well.
bool childWillHearTheHangUp(int signal) {
  const int fd = g_terminal.load();
  if (signal != SIGHUP || fd < 0) return false;
  pollfd p{fd, 0, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

extern "C" void forwardSignal(int signal) {
  const int saved = errno;
  pid_t child = g_child.load();
  if (child > 0) {
    if (!childWillHearTheHangUp(signal)) kill(child, signal);
  } else if (child == kNotStarted || child == kStarting) {
    g_pending.fetch_or(bit(signal));
    if ((child = g_child.load()) > 0) deliverPending(child);  // the start finished on another thread
  }
  errno = saved;
}

// This process's controlling terminal when this process's group is in its foreground: the
// terminal the child's group is given. Otherwise an invalid Fd.
Fd foregroundTerminal() {
  Fd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (terminal.valid() && ::tcgetpgrp(terminal.get()) != ::getpgrp()) terminal.reset();
  return terminal;
}

// Makes `group` the foreground of `terminal`, which a process in the background may do only with
// SIGTTOU held off.
void giveTerminal(const Fd& terminal, pid_t group) {
  sigset_t ttou;
  sigset_t previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &previous);
  (void)::tcsetpgrp(terminal.get(), group);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

class SpawnFileActions {
 public:
  SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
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

Error systemError(std::string prefix, int code) { return Error(std::move(prefix) + errnoText(code)); }

std::string openerProgram() {
  const char* browser = std::getenv("BROWSER");
  return browser != nullptr && *browser != '\0' ? browser : "xdg-open";
}

}  // namespace

SupervisedChild::SupervisedChild(Restarts) : state_(std::make_unique<State>()) {
  g_child.store(kNotStarted);
  g_pending.store(0);
  struct sigaction action {};
  action.sa_handler = forwardSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kForwardedSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kForwardedSignals.size(); ++i) {
    if (ignoredAtStart(kForwardedSignals[i])) continue;  // nohup's HUP stays ignored, here and in the child
    state_->installed[i] = sigaction(kForwardedSignals[i], &action, &state_->previous[i]) == 0;
  }
}

SupervisedChild::~SupervisedChild() {
  g_child.store(kEnded);
  g_terminal.store(-1);
  for (size_t i = 0; i < kForwardedSignals.size(); ++i) {
    if (state_->installed[i]) sigaction(kForwardedSignals[i], &state_->previous[i], nullptr);
  }
}

namespace {

// The set-up of a child between fork and exec; async-signal-safe calls only. Every signal is held
// off from before the fork, so no handler of ours runs here. What fails is reported, as its errno,
// through `report`.
[[noreturn]] void becomeChild(char* const* argv, char* const* env, int terminal, pid_t supervisor,
                              int report) {
  // Every signal gets its default action, except those the caller left ignored: they stay ignored.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP && !ignoredAtStart(signal))
      (void)sigaction(signal, &byDefault, nullptr);
  }
  // The child leads a process group of its own, so a signal sent to this program's whole group
  // (kill -- -PGID, a shell hanging up its jobs) reaches it once, forwarded from here. When this
  // program is in the foreground of its terminal, the child's group takes it over before the
  // program starts: the keys typed there (Ctrl-C, Ctrl-\, Ctrl-Z) go to the child alone.
  (void)::setpgid(0, 0);
  if (terminal >= 0) (void)::tcsetpgrp(terminal, ::getpid());
  // Out of the supervisor's group, the child would outlive a SIGKILL of that group (a job runner's
  // last word), holding every secret in its environment: it ends with the supervisor instead.
  // A supervisor that is already gone has left the child to another parent: it does not start.
  int code = 0;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) code = errno;
  if (code == 0 && ::getppid() != supervisor) ::_exit(128 + SIGKILL);
  if (code == 0) {
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvpe(argv[0], argv, env);
    code = errno;
  }
  while (::write(report, &code, sizeof code) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

}  // namespace

Status SupervisedChild::start(std::span<const std::string> argv, std::span<const std::string> environment) {
  if (argv.empty()) return Error("no program to run");
  program_ = argv[0];
  state_->terminal = foregroundTerminal();
  std::vector<char*> args = pointers(argv);
  std::vector<char*> env = pointers(environment);
  // The child says why it could not start through this pipe; its end closes at exec.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    return systemError("can't start " + text::quote(program_) + ": ", errno);
  Fd reading(report[0]), writing(report[1]);

  // Signals wait until the child exists: a handler must not run in the child before its
  // dispositions are reset, and whatever arrives meanwhile is forwarded once it is started.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  g_child.store(kStarting);
  const pid_t supervisor = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    becomeChild(args.data(), env.data(), state_->terminal.valid() ? state_->terminal.get() : -1, supervisor,
                writing.get());
  }
  const int forkError = errno;
  writing.reset();
  int code = child < 0 ? forkError : 0;
  if (child > 0) {
    ssize_t n;
    while ((n = ::read(reading.get(), &code, sizeof code)) < 0 && errno == EINTR) {
    }
    if (n != sizeof code) code = 0;  // nothing: the program started
  }
  if (code != 0) {
    if (child > 0) {
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    g_child.store(kEnded);
    state_->terminal.reset();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The shells' statuses for a program that never ran, which scripts test for.
    return withExitCode(systemError("can't start " + text::quote(program_) + ": ", code),
                        code == ENOENT ? kProgramNotFound : kProgramNotExecutable);
  }
  state_->pid = child;
  g_terminal.store(state_->terminal.valid() ? state_->terminal.get() : -1);
  g_child.store(child);
  deliverPending(child);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok();
}

namespace {

// The stop signal this process takes on when its child stopped by `signal`: the same, so that its
// shell reports the job as the child's stop reads, unless the caller had it ignored.
int stopLike(int signal) {
  const bool catchable = signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
  return catchable && !ignoredAtStart(signal) ? signal : SIGSTOP;
}

}  // namespace

void SupervisedChild::followStop(int signal) {
  // The child stopped (Ctrl-Z, or it read the terminal from the background): this process stops
  // too, so that its shell sees the job stopped and gets the terminal back. When the job is
  // resumed (`fg`, `bg`), so is the child, with the terminal when the job has it.
  if (state_->terminal.valid()) giveTerminal(state_->terminal, ::getpgrp());
  ::kill(::getpid(), stopLike(signal));
  if (state_->terminal.valid() && ::tcgetpgrp(state_->terminal.get()) == ::getpgrp()) {
    giveTerminal(state_->terminal, state_->pid);
  }
  ::kill(-state_->pid, SIGCONT);
}

Result<bool> SupervisedChild::awaitEnd(std::optional<std::chrono::steady_clock::time_point> until) {
  // Process 1 inherits every orphan of its namespace and must reap them, or they stay zombies.
  const bool reapOrphans = getpid() == 1;
  siginfo_t info{};
  while (true) {
    // WNOWAIT: the ended child stays a zombie, so its pid cannot be reused while signals may
    // still be forwarded to it.
    info = {};
    if (waitid(reapOrphans ? P_ALL : P_PID, reapOrphans ? 0 : static_cast<id_t>(state_->pid), &info,
               WEXITED | WSTOPPED | WNOWAIT | (until ? WNOHANG : 0)) != 0) {
      if (errno == EINTR) continue;
      return systemError("waiting for " + text::quote(program_) + ": ", errno);
    }
    if (info.si_pid == 0) {  // WNOHANG, and nothing to report yet
      const auto now = std::chrono::steady_clock::now();
      if (now >= *until) return false;
      // A short nap, not a wait for the end alone: a stop (Ctrl-Z) is followed this soon too.
      const auto nap =
          std::min<std::chrono::steady_clock::duration>(*until - now, std::chrono::milliseconds(50));
      (void)::poll(nullptr, 0, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(nap).count()));
      continue;
    }
    if (info.si_code == CLD_STOPPED || info.si_code == CLD_TRAPPED) {
      siginfo_t taken{};  // the stop is reported until it is taken
      (void)waitid(P_PID, static_cast<id_t>(info.si_pid), &taken, WSTOPPED | WNOHANG);
      if (info.si_pid == state_->pid) followStop(info.si_status);
      continue;
    }
    if (info.si_pid == state_->pid) return true;
    while (waitpid(info.si_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

Result<int> SupervisedChild::collect(bool stopped) {
  // After a stop, signals wait for the next child instead of being dropped.
  g_child.store(stopped ? kNotStarted : kEnded);
  g_terminal.store(-1);
  // The terminal goes back to this program's group, unless the shell has moved the job meanwhile.
  if (state_->terminal.valid() && ::tcgetpgrp(state_->terminal.get()) == state_->pid) {
    giveTerminal(state_->terminal, ::getpgrp());
  }
  int status = 0;
  while (waitpid(state_->pid, &status, 0) < 0) {
    if (errno != EINTR) return systemError("waiting for " + text::quote(program_) + ": ", errno);
  }
  if (!WIFSIGNALED(status)) return WEXITSTATUS(status);
  if (!stopped && getpid() != 1 && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT)) {
    g_endingInterrupt.store(WTERMSIG(status));
  }
  return 128 + WTERMSIG(status);
}

Result<int> SupervisedChild::wait() {
  if (Result<bool> ended = awaitEnd(std::nullopt); !ended) return std::move(ended).error();
  return collect(false);
}

Result<std::optional<int>> SupervisedChild::waitFor(std::chrono::milliseconds limit) {
  Result<bool> ended = awaitEnd(std::chrono::steady_clock::now() + limit);
  if (!ended) return std::move(ended).error();
  if (!*ended) return std::optional<int>();
  Result<int> status = collect(false);
  if (!status) return std::move(status).error();
  return std::optional<int>(*status);
}

Result<int> SupervisedChild::stop(std::chrono::milliseconds grace) {
  ::kill(state_->pid, SIGTERM);
  Result<bool> ended = awaitEnd(std::chrono::steady_clock::now() + grace);
  if (!ended) return std::move(ended).error();
  if (!*ended) {
    ::kill(state_->pid, SIGKILL);
    if (Result<bool> killed = awaitEnd(std::nullopt); !killed) return std::move(killed).error();
  }
  return collect(true);
}

void rememberIgnoredSignals() {
  for (int signal = 1; signal < 64 && signal < NSIG; ++signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_IGN) {
      g_ignoredAtStart |= uint64_t{1} << signal;
    }
  }
}

namespace {
extern "C" void endAsProcessOne(int signal) { ::_exit(128 + signal); }
}  // namespace

void endOnTerminationAsProcessOne() {
  if (getpid() != 1) return;
  struct sigaction action {};
  action.sa_handler = endAsProcessOne;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT}) {
    if (!ignoredAtStart(signal)) sigaction(signal, &action, nullptr);
  }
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

namespace {

// Names the descriptor a fresh start of this program reads its handed-over run from.
constexpr std::string_view kHandoverVariable = "BRINDLEKEEP_RUN_HANDOVER";
constexpr const char* kHandoverFileName = "brindlekeep-run";
constexpr size_t kHandoverLimit = size_t{1} << 30;

void wipeText(std::string& s) {
  ::explicit_bzero(s.data(), s.size());
  s.clear();
}

// This process's own command line, so that the fresh start shows the same one; just the program's
// name when it cannot be read.
std::vector<std::string> ownCommandLine() {
  std::vector<std::string> words;
  Fd file(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while (file.valid() && text.size() < 1 << 20 && (n = ::read(file.get(), buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
  }
  for (size_t start = 0, end = 0; start < text.size(); start = end + 1) {
    end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
  }
  if (words.empty()) words.push_back("brindlekeep");
  return words;
}

}  // namespace

Status handOverSupervision(std::span<const std::string> argv, std::span<const std::string> environment,
                           std::span<const std::string> ownEnvironment) {
  Fd memory(::memfd_create(kHandoverFileName, MFD_CLOEXEC));
  if (!memory.valid()) return systemError("can't hand over the run: ", errno);
  // The fresh start takes this name back: started through /proc/self/exe it would be "exe", which
  // pgrep -x, ps -C, pidof and monitoring do not know.
  char name[17] = {};
  (void)::prctl(PR_GET_NAME, name);
  std::string payload =
      encodeHandover({argv.begin(), argv.end()}, {environment.begin(), environment.end()}, name);
  const int written = writeAll(memory, payload);
  wipeText(payload);
  if (written != 0) return systemError("can't hand over the run: ", written);
  if (::lseek(memory.get(), 0, SEEK_SET) != 0) return systemError("can't hand over the run: ", errno);

  std::vector<std::string> commandLine = ownCommandLine();
  std::vector<std::string> variables(ownEnvironment.begin(), ownEnvironment.end());
  variables.push_back(std::string(kHandoverVariable) + "=" + std::to_string(memory.get()));
  std::vector<char*> args = pointers(commandLine);
  std::vector<char*> env = pointers(variables);
  // The one descriptor that must outlive the exec; every other one of ours is close-on-exec.
  ::fcntl(memory.get(), F_SETFD, 0);
  ::execve("/proc/self/exe", args.data(), env.data());
  const int failed = errno;
  ::fcntl(memory.get(), F_SETFD, FD_CLOEXEC);
  return systemError("can't hand over the run: ", failed);
}

std::optional<Result<Handover>> takeHandover() {
  const char* given = std::getenv(std::string(kHandoverVariable).c_str());
  if (given == nullptr) return std::nullopt;
  const std::string number = given;
  ::unsetenv(std::string(kHandoverVariable).c_str());
  const Error notHandedOver(std::string(kHandoverVariable) +
                            " is for brindlekeep's own use, and this start was not handed a run: unset it");
  if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos) {
    return Result<Handover>(notHandedOver);
  }
  Fd file(std::stoi(number));
  // Only the in-memory file a `run` made is read, never a descriptor that merely has its number.
  char target[64] = {};
  const std::string link = "/proc/self/fd/" + number;
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  struct stat st {};
  if (n <= 0 ||
      std::string_view(target, static_cast<size_t>(n)) !=
          std::string("/memfd:") + kHandoverFileName + " (deleted)" ||
      ::fstat(file.get(), &st) != 0 || st.st_size < 0 || static_cast<size_t>(st.st_size) > kHandoverLimit) {
    (void)file.release();  // not ours to close
    return Result<Handover>(notHandedOver);
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  file.reset();
  Result<Handover> handover =
      have == bytes.size() ? decodeHandover(bytes) : Error("the handed-over run is damaged");
  if (handover && !handover->name.empty() && handover->name.size() < 16) {
    (void)::prctl(PR_SET_NAME, handover->name.c_str());
  }
  wipeText(bytes);
  return handover;
}

Status openInBrowser(std::string_view link, std::span<const std::string> environment) {
  // Everything the intermediate child needs is prepared here: after fork it only spawns and exits.
  std::string program = openerProgram();
  std::string argument(link);
  std::vector<char*> argv = {program.data(), argument.data(), nullptr};
  std::vector<char*> envp = pointers(environment);

  SpawnFileActions actions;
  SpawnAttributes attributes;
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &all);
  posix_spawnattr_setflags(attributes.get(),
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  // A short-lived child starts the opener and exits at once, so the opener is inherited by init
  // and never lingers here as a zombie; the child's status says whether the start succeeded.
  const pid_t child = ::fork();
  if (child == 0) {
    // The browser gets nothing of ours beyond its standard streams: not the connection to the
    // server, which is open while it starts, nor libcurl's own descriptors.
    if (::close_range(3, ~0U, 0) != 0) {
      for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    }
    pid_t opener = 0;
    const int rc = posix_spawnp(&opener, argv[0], actions.get(), attributes.get(), argv.data(), envp.data());
    ::_exit(rc == 0 ? 0 : 127);
  }
  const Error failed("could not start the browser");
  if (child < 0) return failed;
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok();
  return failed;
}

}  // namespace bk::sys
