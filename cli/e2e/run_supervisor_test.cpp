// `run` as the supervisor of its child, through the built binary against the stand-in service:
// the signals another process or a terminal sends, the exit status of a killed child, running as
// a container's first process, and no core file while it holds the keys.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/credentials.h"
#include "e2e/harness.h"

namespace bk {
namespace {

using namespace std::chrono_literals;
using e2e::eventually;
using testsupport::readFile;

// The state letter and parent of a process, from /proc/PID/stat; nullopt once it is gone.
struct ProcessState {
  char state = '?';
  pid_t parent = 0;
};
std::optional<ProcessState> processState(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return std::nullopt;
  return ProcessState{stat[close + 2], static_cast<pid_t>(std::stol(stat.substr(close + 4)))};
}

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (const std::optional<ProcessState> s = processState(pid); s && s->parent == parent) out.push_back(pid);
  }
  return out;
}

int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// One signed-in user with one environment holding one secret; `run` starts the signal counter
// (signal_counter.cpp), which reports through files in `dir`.
class RunSupervisor : public e2e::BinaryTest {
 protected:
  void SetUp() override {
    BinaryTest::SetUp();
    devserver::World& w = server.world();
    const devserver::UserRef me = w.addUser("me@example.test", "Me");
    dev = w.addEnvironment(w.addProject("Web App", w.addOrganization("Acme", me)), "dev");
    w.Grant(dev, me, me);
    w.addItem(dev, "API_KEY", "dev-key");
    signIn(me);
    std::filesystem::create_directories(dir);
  }

  std::vector<std::string> runArgs(const std::vector<std::string>& command) const {
    std::vector<std::string> args = {"run", "--project", "web-app", "--env", "dev", "--"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
  }
  std::vector<std::string> counter(int code) const { return {BK_SIGNAL_COUNTER, dir, std::to_string(code)}; }

  // Starts `program` in `work`, its output in files under `root`.
  pid_t start(const std::string& program, const std::vector<std::string>& args) {
    return e2e::startProgram(program, args, env, {"/dev/null", root / "stdout", root / "stderr"}, work);
  }

  // The counter's pid, once it has its handlers in place.
  pid_t counterStarted() {
    const std::string file = dir + "/pid";
    if (!eventually([&] { return std::filesystem::exists(file); })) return -1;
    return static_cast<pid_t>(std::stol(readFile(file)));
  }
  bool counterSaw(int signals) {
    return eventually([&] {
      const std::string seen = readFile(dir + "/seen");
      return !seen.empty() && std::stoi(seen) >= signals;
    });
  }
  // Ends the counter a moment after the last signal, so that a duplicate would have arrived.
  void finishCounter() {
    std::this_thread::sleep_for(200ms);
    testsupport::writeFile(dir + "/done", "");
  }
  void resetCounter() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }

  std::string dir = root / "counter";
  devserver::EnvRef dev;
};

const std::string kNotice = "brindlekeep: unsealed 1 variables from Web App / dev on this machine\n";

TEST_F(RunSupervisor, EachSignalAnotherProcessSendsReachesTheChildOnce) {
  const struct {
    int signal;
    const char* counted;
  } kCases[] = {{SIGTERM, "TERM 1\n"}, {SIGHUP, "HUP 1\n"},   {SIGQUIT, "QUIT 1\n"},
                {SIGUSR1, "USR1 1\n"}, {SIGUSR2, "USR2 1\n"}, {SIGINT, "INT 1\n"}};
  int code = 40;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.counted);
    resetCounter();
    const pid_t pid = start(e2e::binaryPath(), runArgs(counter(++code)));
    ASSERT_GT(counterStarted(), 0);
    kill(pid, c.signal);
    EXPECT_TRUE(counterSaw(1));
    finishCounter();
    EXPECT_EQ(exitCode(e2e::awaitExit(pid)), code);
    EXPECT_EQ(readFile(dir + "/counts"), c.counted);
    EXPECT_EQ(readFile(root / "stderr"), kNotice);
  }
}

// With --watch the program stays the child's supervisor and passes signals on just the same; a
// restart is never one of them.
TEST_F(RunSupervisor, UnderWatchEachSignalReachesTheChildOnce) {
  const struct {
    int signal;
    const char* counted;
  } kCases[] = {{SIGTERM, "TERM 1\n"}, {SIGHUP, "HUP 1\n"}, {SIGINT, "INT 1\n"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.counted);
    resetCounter();
    std::vector<std::string> args = runArgs(counter(12));
    args.insert(args.begin() + 1, "--watch");
    const pid_t pid = start(e2e::binaryPath(), args);
    ASSERT_GT(counterStarted(), 0);
    kill(pid, c.signal);
    EXPECT_TRUE(counterSaw(1));
    finishCounter();
    EXPECT_EQ(exitCode(e2e::awaitExit(pid)), 12);
    EXPECT_EQ(readFile(dir + "/counts"), c.counted);
    EXPECT_EQ(readFile(root / "stderr"), kNotice);
  }
}

// A signal sent to the program's whole process group (`kill -TERM -- -PGID`, a shell hanging up
// its jobs) reaches the child once: the child's group is its own, and the program forwards.
TEST_F(RunSupervisor, ASignalToTheWholeProcessGroupReachesTheChildOnce) {
  const struct {
    int signal;
    const char* counted;
  } kCases[] = {{SIGTERM, "TERM 1\n"}, {SIGHUP, "HUP 1\n"}, {SIGINT, "INT 1\n"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.counted);
    resetCounter();
    std::vector<std::string> args = runArgs(counter(9));
    args.insert(args.begin(), e2e::binaryPath());
    const pid_t pid = start("/usr/bin/setsid", args);  // a group of its own, as a shell's job has
    ASSERT_GT(counterStarted(), 0);
    ASSERT_EQ(::getpgid(pid), pid);
    kill(-pid, c.signal);
    EXPECT_TRUE(counterSaw(1));
    finishCounter();
    EXPECT_EQ(exitCode(e2e::awaitExit(pid)), 9);
    EXPECT_EQ(readFile(dir + "/counts"), c.counted);
  }
}

TEST_F(RunSupervisor, AChildEndedBySignalGives128PlusItsNumber) {
  const pid_t pid = start(e2e::binaryPath(), runArgs(counter(0)));
  const pid_t child = counterStarted();
  ASSERT_GT(child, 0);
  kill(child, SIGKILL);
  EXPECT_EQ(exitCode(e2e::awaitExit(pid)), 137);
  EXPECT_EQ(readFile(root / "stderr"), kNotice);
}

// A SIGKILL of the program's whole group (a job runner's last word: `timeout -s KILL`, a CI job
// cancelled) or of the program alone, which it cannot forward: the child, in a group of its own,
// ends with it instead of living on with every secret in its environment.
TEST_F(RunSupervisor, AKilledProgramTakesItsChildWithIt) {
  for (const bool wholeGroup : {true, false}) {
    SCOPED_TRACE(wholeGroup ? "kill -KILL -- -PGID" : "kill -KILL PID");
    resetCounter();
    std::vector<std::string> args = runArgs(counter(0));
    args.insert(args.begin(), e2e::binaryPath());
    const pid_t pid = start("/usr/bin/setsid", args);
    const pid_t child = counterStarted();
    ASSERT_GT(child, 0);
    ASSERT_EQ(::getpgid(pid), pid);
    ASSERT_NE(::getpgid(child), pid);
    kill(wholeGroup ? -pid : pid, SIGKILL);
    EXPECT_EQ(exitCode(e2e::awaitExit(pid)), 137);
    EXPECT_TRUE(eventually([&] {
      const std::optional<ProcessState> s = processState(child);
      return !s || s->state == 'Z';
    })) << "the child outlived the program";
    if (const std::optional<ProcessState> s = processState(child); s && s->state != 'Z') kill(child, SIGKILL);
  }
}

// The fresh start that waits out the child keeps the program's name, by which pgrep -x, ps -C,
// pidof and monitoring find it (started through /proc/self/exe, the kernel would name it "exe").
TEST_F(RunSupervisor, TheWaitingProcessKeepsTheProgramsName) {
  const pid_t pid = start(e2e::binaryPath(), runArgs(counter(0)));
  ASSERT_GT(counterStarted(), 0);
  const std::string name = std::filesystem::path(e2e::binaryPath()).filename().string().substr(0, 15);
  const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  EXPECT_TRUE(status.starts_with("Name:\t" + name + "\n")) << status.substr(0, status.find('\n'));
  const e2e::Outcome found = e2e::runProgram("/usr/bin/pgrep", {"-x", name}, env, "", work);
  EXPECT_NE(("\n" + found.out).find("\n" + std::to_string(pid) + "\n"), std::string::npos) << found.out;
  finishCounter();
  EXPECT_EQ(exitCode(e2e::awaitExit(pid)), 0);
}

// A child that Ctrl-C or Ctrl-\ ended ends the program by the same signal, as a shell checks
// before its next step (`for e in a b; do brindlekeep run -- deploy "$e"; done` stops); other
// signals give 128 + N as before.
TEST_F(RunSupervisor, AnInterruptedChildEndsTheProgramByTheSameSignal) {
  const struct {
    const char* name;
    int signal;
    bool sameSignal;
  } cases[] = {{"INT", SIGINT, true}, {"QUIT", SIGQUIT, true}, {"TERM", SIGTERM, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid =
        start(e2e::binaryPath(), runArgs({"/bin/sh", "-c", std::string("kill -") + c.name + " $$"}));
    const int status = e2e::awaitExit(pid);
    if (c.sameSignal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal) << status;
    }
    EXPECT_EQ(readFile(root / "stderr"), kNotice);
  }
}

// `nohup brindlekeep run -- job &`, or a script's background job: what the caller left ignored
// stays ignored in the child and is not forwarded; the other signals still are.
TEST_F(RunSupervisor, SignalsTheCallerIgnoredStayIgnoredInTheChild) {
  std::vector<std::string> args = {"-c", "trap '' HUP INT QUIT && exec \"$@\"", "sh", e2e::binaryPath()};
  for (const std::string& a : runArgs(counter(5))) args.push_back(a);
  const pid_t pid = start("/bin/sh", args);
  ASSERT_GT(counterStarted(), 0);
  EXPECT_EQ(readFile(dir + "/ignored"), "HUP QUIT INT");
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) kill(pid, signal);
  EXPECT_TRUE(counterSaw(1));
  finishCounter();
  EXPECT_EQ(exitCode(e2e::awaitExit(pid)), 5);
  EXPECT_EQ(readFile(dir + "/counts"), "TERM 1\n");
}

// The way a shell runs a job: the program leads its own process group, the terminal's foreground
// group, in a session whose leader (standing in for the shell) waits for it and leaves with its
// status.
class OnTerminal {
 public:
  OnTerminal(const std::vector<std::string>& argStrings, const std::vector<std::string>& envStrings,
             const std::string& cwd) {
    std::vector<std::string> args = argStrings, vars = envStrings;
    std::vector<char*> argv, envp;
    for (std::string& s : args) argv.push_back(s.data());
    for (std::string& s : vars) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    leader_ = ::forkpty(&master_, nullptr, nullptr, nullptr);  // the terminal's defaults: ^C, ^\, ^Z
    if (leader_ == 0) {                                        // only async-signal-safe calls from here on
      // As a shell does when its terminal hangs up: hang up its job, then leave.
      struct sigaction hangUp {};
      hangUp.sa_handler = [](int) {
        ::kill(-g_job, SIGHUP);
        ::_exit(129);
      };
      ::sigaction(SIGHUP, &hangUp, nullptr);
      const pid_t job = ::fork();
      if (job == 0) {
        ::setpgid(0, 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        ::sigaction(SIGTTOU, &ignore, nullptr);
        ::tcsetpgrp(STDIN_FILENO, ::getpid());
        ::sigaction(SIGTTOU, &byDefault, nullptr);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
      }
      if (job < 0) ::_exit(125);
      g_job = job;
      ::setpgid(job, job);
      int status = 0;
      while (::waitpid(job, &status, 0) < 0) {
      }
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    if (leader_ < 0) {
      ADD_FAILURE() << "forkpty failed";
      return;
    }
    // Keeps the terminal's buffer from filling up while the test types.
    reader_ = std::thread([this] {
      char buf[4096];
      pollfd p{master_, POLLIN, 0};
      while (!hangUp_) {
        const int ready = ::poll(&p, 1, 20);
        if (ready < 0 || (ready > 0 && ::read(master_, buf, sizeof buf) <= 0)) return;
      }
      ::close(std::exchange(master_, -1));  // as a closed terminal window: the kernel hangs it up
    });
  }
  ~OnTerminal() {
    if (leader_ > 0) ::kill(leader_, SIGKILL);
    if (reader_.joinable()) reader_.join();  // reading fails once the last holder of the terminal is gone
    if (master_ >= 0) ::close(master_);
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  void type(std::string_view keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  int exitCode() {
    const int status = e2e::awaitExit(leader_);
    leader_ = -1;
    return bk::exitCode(status);
  }
  // The terminal's window is closed: the kernel hangs the terminal up, and the shell its job.
  void hangUp() {
    hangUp_ = true;
    reader_.join();
    EXPECT_EQ(exitCode(), 129);
  }

 private:
  static inline volatile sig_atomic_t g_job = 0;  // in the leader: its job's process group
  int master_ = -1;
  pid_t leader_ = -1;
  std::atomic<bool> hangUp_{false};
  std::thread reader_;
};

std::vector<std::string> entries(const std::map<std::string, std::string>& vars) {
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The terminal sends Ctrl-C and Ctrl-\ to both processes already: the child gets each key once.
// Ctrl-Z stops both and resuming the group (what `fg` does) resumes both.
TEST_F(RunSupervisor, KeysTypedAtTheTerminalReachTheChildOnceAndJobControlWorks) {
  std::vector<std::string> args = runArgs(counter(7));
  args.insert(args.begin(), e2e::binaryPath());
  OnTerminal terminal(args, entries(env), work);
  const pid_t child = counterStarted();
  ASSERT_GT(child, 0);
  constexpr int kTries = 5;
  for (int i = 1; i <= kTries; ++i) {
    terminal.type("\x03");
    ASSERT_TRUE(counterSaw(i));
    std::this_thread::sleep_for(50ms);  // time for a second copy to arrive, before the next key
  }
  terminal.type("\x1c");
  ASSERT_TRUE(counterSaw(kTries + 1));

  const pid_t brindlekeep = processState(child)->parent;
  const auto stopped = [](pid_t pid) { return processState(pid) && processState(pid)->state == 'T'; };
  terminal.type("\x1a");
  EXPECT_TRUE(eventually([&] { return stopped(brindlekeep) && stopped(child); }));
  kill(-brindlekeep, SIGCONT);
  EXPECT_TRUE(eventually([&] { return !stopped(brindlekeep) && !stopped(child); }));

  finishCounter();
  EXPECT_EQ(terminal.exitCode(), 7);
  EXPECT_EQ(readFile(dir + "/counts"), "QUIT 1\nINT 5\n");
}

// When the terminal hangs up, its shell hangs up its job, the program's process group: the child
// hears it once, from the program.
TEST_F(RunSupervisor, AHangUpReachesTheChildOnce) {
  std::vector<std::string> args = runArgs(counter(0));
  args.insert(args.begin(), e2e::binaryPath());
  OnTerminal terminal(args, entries(env), work);
  const pid_t child = counterStarted();
  ASSERT_GT(child, 0);
  const pid_t brindlekeep = processState(child)->parent;
  terminal.hangUp();
  ASSERT_TRUE(counterSaw(1));
  finishCounter();
  EXPECT_TRUE(
      eventually([&] { return !processState(brindlekeep) || processState(brindlekeep)->state == 'Z'; }));
  EXPECT_EQ(readFile(dir + "/counts"), "HUP 1\n");
}

// How this system's util-linux can make a PID namespace here, or nothing when it cannot.
std::optional<std::vector<std::string>> pidNamespace() {
  for (std::vector<std::string> prefix :
       {std::vector<std::string>{"--pid", "--fork"}, {"--user", "--map-root-user", "--pid", "--fork"}}) {
    std::vector<std::string> probe = prefix;
    probe.push_back("true");
    testsupport::TempDir tmp;
    if (e2e::runProgram("/usr/bin/unshare", probe, {{"PATH", "/usr/bin:/bin"}}, "", tmp.path()).code == 0) {
      return prefix;
    }
  }
  return std::nullopt;
}

// As a container's first process: a SIGTERM from outside (which the kernel drops for a process 1
// without a handler) reaches the child, and an orphan handed over to it is reaped.
TEST_F(RunSupervisor, AsProcessOneItForwardsAndReapsOrphans) {
  const std::optional<std::vector<std::string>> unshare = pidNamespace();
  if (!unshare) GTEST_SKIP() << "unshare cannot make a PID namespace here (needs root or user namespaces)";

  std::vector<std::string> args = *unshare;
  args.push_back(e2e::binaryPath());
  // The inner subshell outlives the one that started it: the kernel hands it to process 1. It
  // notes its pid (as this test sees it, through the outer /proc) and ends while the counter runs.
  const std::string orphan =
      "( (read -r pid rest < /proc/self/stat; echo $pid > \"$0/orphan\"; exec sleep 0.3) & )";
  for (const std::string& a :
       runArgs({"sh", "-c", orphan + "; exec \"$@\"", dir, BK_SIGNAL_COUNTER, dir, "23"})) {
    args.push_back(a);
  }
  const pid_t unshared = start("/usr/bin/unshare", args);
  ASSERT_GT(counterStarted(), 0);
  ASSERT_EQ(childrenOf(unshared).size(), 1u);
  const pid_t brindlekeep = childrenOf(unshared)[0];
  ASSERT_TRUE(eventually([&] { return !readFile(dir + "/orphan").empty(); }));
  const pid_t orphanPid = static_cast<pid_t>(std::stol(readFile(dir + "/orphan")));
  EXPECT_TRUE(eventually([&] { return !processState(orphanPid); }))
      << "the orphan stays: " << processState(orphanPid).value_or(ProcessState{}).state;

  kill(brindlekeep, SIGTERM);
  EXPECT_TRUE(counterSaw(1));
  finishCounter();
  EXPECT_EQ(exitCode(e2e::awaitExit(unshared)), 23);
  EXPECT_EQ(readFile(dir + "/counts"), "TERM 1\n");
}

// As a container's first process, a SIGTERM while the secrets are still being fetched ends the
// program at once, instead of being dropped until the fetch is over.
TEST_F(RunSupervisor, AsProcessOneATermDuringTheFetchEndsIt) {
  const std::optional<std::vector<std::string>> unshare = pidNamespace();
  if (!unshare) GTEST_SKIP() << "unshare cannot make a PID namespace here (needs root or user namespaces)";
  std::atomic<bool> fetching{false};
  server.override("GET", "*", [&](const devserver::Request& r) -> std::optional<devserver::Response> {
    if (!r.path.ends_with("/items")) return std::nullopt;
    fetching = true;
    devserver::Response slow = devserver::errorReply(503, "", "");
    slow.delay = 20s;  // cut short when the service stops
    return slow;
  });

  std::vector<std::string> args = *unshare;
  args.push_back(e2e::binaryPath());
  for (const std::string& a : runArgs(counter(0))) args.push_back(a);
  const pid_t unshared = start("/usr/bin/unshare", args);
  ASSERT_TRUE(eventually([&] { return fetching.load(); }));
  ASSERT_EQ(childrenOf(unshared).size(), 1u);
  kill(childrenOf(unshared)[0], SIGTERM);
  EXPECT_EQ(exitCode(e2e::awaitExit(unshared)), 128 + SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(dir + "/pid")) << "the child started";
}

// Which of `needles` (name, text) are anywhere in the readable memory of `pid`. Regions larger
// than 64 MiB (a sanitizer's reservations) are passed over.
std::vector<std::string> foundInMemory(pid_t pid,
                                       const std::vector<std::pair<std::string, std::string>>& needles) {
  std::vector<std::string> found;
  const std::string maps = readFile("/proc/" + std::to_string(pid) + "/maps");
  const int memory = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (memory < 0) {
    ADD_FAILURE() << "cannot open the memory of " << pid;
    return found;
  }
  std::istringstream lines(maps);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3 || perms[0] != 'r') continue;
    if (end - start > (64ul << 20)) continue;
    std::string region(end - start, '\0');
    const ssize_t n = ::pread(memory, region.data(), region.size(), static_cast<off_t>(start));
    if (n <= 0) continue;
    region.resize(static_cast<size_t>(n));
    for (const auto& [name, text] : needles) {
      if (region.find(text) != std::string::npos) found.push_back(name + " in " + line);
    }
  }
  ::close(memory);
  return found;
}

// While the child runs, the process that waits for it holds none of what `run` read or was sent:
// not the bearer token, the private keys, or any value (the child's own copy is in the child).
TEST_F(RunSupervisor, NothingSecretStaysInTheMemoryOfTheWaitingProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "reading another process's memory takes root";
  const std::string value = "value-that-stands-out-in-memory-0123456789";
  server.world().addItem(dev, "LONG_SECRET", value);
  Result<config::Credentials> credentials = [&] {
    testsupport::ScopedEnv dir("BRINDLEKEEP_CONFIG_DIR", config);
    return config::loadCredentials();
  }();
  ASSERT_TRUE(credentials) << credentials.error().message();
  const std::string& token = credentials->Token;
  const std::string& privateKeys = credentials->PrivateKeys;
  ASSERT_GE(token.size(), 20u);
  ASSERT_GE(privateKeys.size(), 40u);

  const pid_t pid = start(e2e::binaryPath(), runArgs(counter(0)));
  ASSERT_GT(counterStarted(), 0);
  // The child has the value (so the search finds what is there); the process that waits for it
  // must not.
  EXPECT_FALSE(foundInMemory(counterStarted(), {{"the value", value}}).empty());
  EXPECT_EQ(foundInMemory(pid, {{"the bearer token", token},
                                {"the private keys", privateKeys.substr(0, 40)},
                                {"a value", value},
                                {"another value", "dev-key"}}),
            std::vector<std::string>{});
  finishCounter();
  EXPECT_EQ(exitCode(e2e::awaitExit(pid)), 0);
}

bool anyCoreFile(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("core")) return true;
  }
  return false;
}

void removeCoreFiles(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("core")) std::filesystem::remove(entry.path());
  }
}

// With `ulimit -c unlimited`, a crash while `run` waits leaves no core file of this program.
TEST_F(RunSupervisor, ACrashWhileWaitingWritesNoCoreFile) {
  // First make sure this system writes one for an ordinary process under the same limit.
  const pid_t control = start("/bin/sh", {"-c", "ulimit -c unlimited && exec sleep 60"});
  ASSERT_TRUE(
      eventually([&] { return readFile("/proc/" + std::to_string(control) + "/comm") == "sleep\n"; }));
  kill(control, SIGSEGV);
  const int controlStatus = e2e::awaitExit(control);
  const bool dumped = WCOREDUMP(controlStatus) && anyCoreFile(work);
  removeCoreFiles(work);
  if (!dumped) {
    GTEST_SKIP() << "this system writes no core file for a crashing process here (see "
                    "/proc/sys/kernel/core_pattern), so there is nothing to check";
  }

  std::vector<std::string> args = {"-c", "ulimit -c unlimited && exec \"$@\"", "sh", e2e::binaryPath()};
  for (const std::string& a : runArgs(counter(0))) args.push_back(a);
  // In a sanitizer build the crash must stay a crash rather than become AddressSanitizer's report.
  env["ASAN_OPTIONS"] = "handle_segv=0";
  const pid_t pid = start("/bin/sh", args);
  const pid_t child = counterStarted();
  ASSERT_GT(child, 0);
  kill(pid, SIGSEGV);
  const int status = e2e::awaitExit(pid);
  kill(child, SIGKILL);  // left running, as an orphan
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_FALSE(WCOREDUMP(status));
  EXPECT_FALSE(anyCoreFile(work));
}

}  // namespace
}  // namespace bk
