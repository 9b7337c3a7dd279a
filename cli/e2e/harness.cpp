/*
 * Runs a program as a child process with an exactly specified environment, and builds on that a
 * test fixture that drives brindlekeep against a server living in the test process. A run starts
 * from a copy of the fixture's variables, gets its command line natively or through wine, has its
 * streams directed to temporary files, and is polled until it ends or is killed. The files are
 * then read back into the outcome. SetUp has to come first, because it starts the server and fills
 * the environment that the later calls depend on.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "config/credentials.h"
#include "encoding/base64.h"
#include "vault/secret_bytes.h"

namespace bk::e2e {

std::string binaryPath() { return std::string(BK_BINARY_DIR) + "/cli/cmd/brindlekeep/brindlekeep"; }

std::string testVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::map<std::string, std::string> wineVariables() {
  std::map<std::string, std::string> vars;
  for (const char* name : {"WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"}) {
    // An empty value counts as unset here, so WINEDEBUG="" in the test's environment is not passed
    // on at all.
    if (!testVariable(name).empty()) vars[name] = testVariable(name);
  }
  return vars;
}

bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The condition is tested before the clock, so it is evaluated at least once, and one that comes
  // true during the last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool underWine() { return !testVariable("BK_E2E_WINDOWS_EXE").empty(); }

std::vector<std::string> brindlekeepCommand() {
  if (!underWine()) return {binaryPath()};
  const std::string wine = testVariable("BK_WINE");
  return {wine.empty() ? "/usr/lib/wine/wine64" : wine, testVariable("BK_E2E_WINDOWS_EXE")};
}

std::string shownPath(const std::string& path) {
  if (!underWine()) return path;
  // Expects an absolute path: "Z:" followed by a relative one would name something relative to the
  // drive's current directory.
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const Redirects& streams,
                   const std::string& cwd) {
  // argv and envp hold pointers into these strings, so both vectors must be complete before the
  // pointers are taken and must live until posix_spawn returns. A later push_back could move the
  // strings and leave the pointers dangling.
  std::vector<std::string> argStrings = {program}, envStrings;
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (std::string& s : argStrings) argv.push_back(s.data());
  for (std::string& s : envStrings) envp.push_back(s.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, streams.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, streams.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added. Changing directory after the opens means that
  // relative stream paths resolve against the test's own directory, not against cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A child inherits blocked and ignored signals across exec. An empty mask and default handling
  // for every signal make its behaviour independent of the test process; without the flags set
  // below, both attributes would be ignored.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno, hence strerror(rc).
  if (rc != 0) {
    ADD_FAILURE() << "could not start " << program << ": " << std::strerror(rc);
    return -1;
  }
  return pid;
}

int awaitExit(pid_t pid) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  pid_t waited;
  while ((waited = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Zero means the child was still running when the deadline passed. The blocking wait after
  // SIGKILL reaps it, so no zombie remains and the status records signal 9, which runProgram turns
  // into 137.
  if (waited == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "process " << pid << " did not end and was killed";
  }
  return status;
}

Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& input,
                   const std::string& cwd) {
  // Files rather than pipes: nothing can fill up, and a grandchild holding a stream open cannot
  // keep the run from ending.
  testsupport::TempDir io;
  const Redirects streams{io / "stdin", io / "stdout", io / "stderr"};
  // The child opens its input without O_CREAT, so the file must exist before the start, even for
  // empty input.
  testsupport::writeFile(streams.in, input);
  Outcome o;
  const pid_t pid = startProgram(program, args, env, streams, cwd);
  // The outcome keeps its default code of -1, which no real exit status can equal.
  if (pid < 0) return o;
  const int status = awaitExit(pid);
  if (WIFEXITED(status)) o.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.code = 128 + WTERMSIG(status);
  o.out = testsupport::readFile(streams.out);
  o.err = testsupport::readFile(streams.err);
  return o;
}

void expectPrivateFile(const std::string& path) {
  if (!underWine()) {
    EXPECT_EQ(testsupport::modeOf(path), 0600u) << path;
  }
}

void BinaryTest::SetUp() {
  // Creates home as well, since work lies inside it. The config directory is not created here.
  std::filesystem::create_directories(work);
  env = {{"PATH", "/usr/bin:/bin"},
         {"HOME", home},
         {"BRINDLEKEEP_CONFIG_DIR", config},
         {"BRINDLEKEEP_NO_UPDATE_CHECK", "1"}};
  if (underWine()) {
    env["BRINDLEKEEP_CONFIG_DIR"] = shownPath(config);
    // merge only adds keys that are missing, so variables already set above keep their values.
    env.merge(wineVariables());
  }
  if (transport_ == Transport::kPlainHttp) {
    ASSERT_TRUE(server.start());
    return;
  }
  ASSERT_TRUE(server.startTls());
  // The authority's certificate is fetched after startTls and written out before any run needs it.
  testsupport::writeFile(caFile, server.caPEM());
  env["SSL_CERT_FILE"] = caFile;
}

Outcome BinaryTest::run(const std::vector<std::string>& args, const std::string& input,
                        const std::map<std::string, std::string>& extra) {
  // Works on a copy, so changes made through extra last for one run only. An empty value removes
  // the variable, which means that extra cannot pass a variable that is set but empty.
  std::map<std::string, std::string> vars = env;
  for (const auto& [name, value] : extra) {
    if (value.empty()) {
      vars.erase(name);
    } else {
      vars[name] = value;
    }
  }
  std::vector<std::string> command = brindlekeepCommand();
  command.insert(command.end(), args.begin(), args.end());
  return runProgram(command.front(), {command.begin() + 1, command.end()}, vars, input, work);
}

Outcome BinaryTest::runMeasured(const std::vector<std::string>& args) {
  testsupport::TempDir dir;
  const std::string peakFile = dir / "peak";
  // The launcher takes the file for its measurement first, then the program to start and that
  // program's arguments. The native binary is named directly, so wine is not involved.
  std::vector<std::string> launched = {peakFile, binaryPath()};
  launched.insert(launched.end(), args.begin(), args.end());
  Outcome o = runProgram(std::string(BK_BINARY_DIR) + "/cli/e2e/peak_rss", launched, env, "", work);
  const std::string peak = testsupport::readFile(peakFile);
  if (peak.empty()) {
    ADD_FAILURE() << "peak_rss reported nothing";
  } else {
    o.peakKiB = std::stol(peak);
  }
  return o;
}

void BinaryTest::signIn(const devserver::UserRef& user, const std::string& via) {
  devserver::World& w = server.world();
  const devserver::User& u = w.user(user);
  config::Credentials creds;
  creds.Server = via.empty() ? server.URL() : via;
  creds.Token = w.SignIn(user);
  creds.UserID = u.id;
  creds.Email = u.email;
  creds.Name = u.name;
  creds.Keys = {u.identity.PublicKey, u.identity.SigningPublicKey, u.identity.KeyBindingSignature};
  creds.PrivateKeys =
      encoding::encodeBase64(vault::asBytes(u.private_keys_document), encoding::Base64::kStandard);
  // saveCredentials takes no path, so the directory is given through this process's own
  // environment, and the guard has to stay in scope until the save is done. It is the plain path
  // even under wine, because the writer is this Linux process.
  testsupport::ScopedEnv dir("BRINDLEKEEP_CONFIG_DIR", config);
  ASSERT_TRUE(config::saveCredentials(creds));
}

std::map<std::string, std::string> BinaryTest::tokenEnv(const std::string& tokenText) const {
  // Meant to be passed as the extra argument of run, which lays it over the fixture's variables.
  return {{"BRINDLEKEEP_TOKEN", tokenText}, {"BRINDLEKEEP_SERVER", server.URL()}};
}

}  // namespace bk::e2e
