// Self-update as users meet it: a release build of the program in a directory of its own, the
// stand-in service on the loopback address built into that program, releases signed with the
// tests' key. `update` replaces the program file while it runs; the replaced program is run next.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "devserver/server.h"
#include "e2e/harness.h"
#include "selfupdate/state.h"
#include "testing/files.h"
#include "testing/release_stand.h"
#include "testing/releases.h"

namespace bk {
namespace {

using e2e::Outcome;
using testsupport::entryFor;
using testsupport::exists;
using testsupport::kTarName;
using testsupport::kZipName;
using testsupport::listDir;
using testsupport::manifestJSON;
using testsupport::publishManifest;
using testsupport::publishRelease;
using testsupport::readFile;
using namespace std::chrono_literals;

// The seed of the release key whose public half the test build trusts.
constexpr std::string_view kReleaseSeed = "brindlekeep e2e test release key";
constexpr std::string_view kVersion = BK_UPDATE_E2E_VERSION;
constexpr std::string_view kNew = "2026.1.1.2";

// What a run under a terminal gave: standard error as the terminal showed it, standard output
// (a file) and the exit status.
struct TerminalOutcome {
  int code = -1;
  std::string terminal;
  std::string out;
};

class UpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(key.publicKeyBase64(), BK_UPDATE_E2E_KEY) << "the test build trusts another release key";
    Status started = server.start(BK_UPDATE_E2E_PORT);
    ASSERT_TRUE(started)
        << "the stand-in service needs 127.0.0.1:" << BK_UPDATE_E2E_PORT
        << ", the default server of the test build, and could not listen there (is another run "
           "of these tests going on?): "
        << started.error().message();
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(home);
    original = readFile(BK_UPDATE_E2E_PROGRAM);
    ASSERT_FALSE(original.empty()) << BK_UPDATE_E2E_PROGRAM;
    install(exe);
    release = original + "\n# release " + std::string(kNew) + "\n";  // still runs; told apart by its bytes
    env = {{"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"BRINDLEKEEP_CONFIG_DIR", config}};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env[name] = value;
    }
  }

  // A copy of the test build at `path`.
  void install(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testsupport::writeFile(path, original, 0755);
  }

  Outcome run(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {},
              const std::string& program = "") {
    std::map<std::string, std::string> vars = env;
    for (const auto& [k, v] : extra) vars[k] = v;
    return e2e::runProgram(program.empty() ? exe : program, args, vars, "", home);
  }

  // Runs the program with standard error (and input) on a new terminal and standard output in a
  // file. The terminal is raw, so the bytes arrive as the program wrote them.
  TerminalOutcome runOnTerminal(const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& extra = {},
                                const std::string& program = "") {
    std::map<std::string, std::string> vars = env;
    for (const auto& [k, v] : extra) vars[k] = v;
    std::vector<std::string> argStrings = {program.empty() ? exe : program}, envStrings;
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (std::string& s : argStrings) argv.push_back(s.data());
    for (std::string& s : envStrings) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string outPath = root / "terminal-stdout";

    termios raw{};
    ::cfmakeraw(&raw);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, &raw, nullptr);
    if (pid == 0) {  // only async-signal-safe calls from here on
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::chdir(home.c_str()) != 0) ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    TerminalOutcome o;
    if (pid < 0) {
      ADD_FAILURE() << "forkpty failed";
      return o;
    }
    const auto deadline = std::chrono::steady_clock::now() + 2min;
    char buf[4096];
    while (true) {
      pollfd p{master, POLLIN, 0};
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count());
      if (left <= 0 || ::poll(&p, 1, left) <= 0) {
        ::kill(pid, SIGKILL);
        ADD_FAILURE() << "the program did not end and was killed";
        break;
      }
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once the program and everything it started have let go of the terminal
      o.terminal.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    if (WIFEXITED(status)) o.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.code = 128 + WTERMSIG(status);
    o.out = readFile(outPath);
    return o;
  }

  int manifestFetches() const {
    int n = 0;
    for (const devserver::Request& r : server.requests()) n += r.path == "/downloads/manifest.json";
    return n;
  }

  // The program file holds the test build, alone in its directory, and still runs.
  void expectUntouched(const std::string& what) {
    EXPECT_TRUE(readFile(exe) == original) << what;
    EXPECT_EQ(listDir(bin), std::vector<std::string>{"brindlekeep"}) << what;
    Outcome v = run({"version"});
    EXPECT_EQ(v.code, 0) << what;
    EXPECT_EQ(v.out, "brindlekeep " + std::string(kVersion) + "\n") << what;
  }

  testsupport::TempDir root;
  std::string bin = root / "bin";
  std::string exe = root / "bin/brindlekeep";
  std::string home = root / "home";
  std::string config = root / "config";
  std::map<std::string, std::string> env;
  std::string original;  // the test build's bytes
  std::string release;   // the "new release": the same program with a line added
  devserver::Server server;
  testsupport::Signer key{kReleaseSeed};
};

const std::regex kStateFile(
    R"re(\{"checkedAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d)","latest":"2026\.1\.1\.2"\})re");

TEST_F(UpdateEndToEnd, UpdateReplacesTheRunningProgramAndTheNextStartCleansUp) {
  for (const std::string& archive : {kTarName, kZipName}) {
    install(exe);
    std::filesystem::remove(exe + ".old");
    server.world().downloads.clear();
    publishRelease(server.world(), key, kNew, release, archive);

    Outcome o = run({"update"});
    EXPECT_EQ(o.code, 0) << archive;
    EXPECT_EQ(o.out, "Updated brindlekeep from 2026.1.1.1 to 2026.1.1.2.\n") << archive;
    EXPECT_EQ(o.err, "") << archive;
    EXPECT_TRUE(readFile(exe) == release) << archive;
    EXPECT_EQ(testsupport::modeOf(exe), 0755u);
    EXPECT_TRUE(readFile(exe + ".old") == original) << archive;
    const std::string state = readFile(config + "/update.json");
    EXPECT_TRUE(std::regex_match(state, kStateFile)) << state;

    // The new program runs, and its first start removes the old copy.
    Outcome v = run({"version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "brindlekeep 2026.1.1.1\n");
    EXPECT_EQ(listDir(bin), std::vector<std::string>{"brindlekeep"}) << archive;
  }
}

TEST_F(UpdateEndToEnd, CheckOnlyAndNothingNewer) {
  publishRelease(server.world(), key, kNew, release);
  Outcome o = run({"update", "--check"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(
      o.out,
      "brindlekeep 2026.1.1.2 is available (you have 2026.1.1.1). Run `brindlekeep update` to install it.\n");
  EXPECT_EQ(o.err, "");
  expectUntouched("--check");
  EXPECT_TRUE(std::regex_match(readFile(config + "/update.json"), kStateFile));

  publishRelease(server.world(), key, "2026.1.0.9", release);
  o = run({"update"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "brindlekeep 2026.1.1.1 is the latest version.\n");
  expectUntouched("older release");
}

// The largest manifest the program reads, 1 MiB, verified in full: libgcrypt's own Ed25519 check
// aborted the program on it. A change anywhere in it is still caught.
TEST_F(UpdateEndToEnd, AManifestOfExactlyOneMebibyteIsVerified) {
  const std::string archive = testsupport::archiveOf(kTarName, release);
  const std::string manifest =
      testsupport::paddedManifest(manifestJSON(kNew, {entryFor(kTarName, archive)}), 1 << 20);
  publishManifest(server.world(), key, manifest);
  Outcome o = run({"update", "--check"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(
      o.out,
      "brindlekeep 2026.1.1.2 is available (you have 2026.1.1.1). Run `brindlekeep update` to install it.\n");
  EXPECT_EQ(o.err, "");

  std::string altered = manifest;
  altered[altered.size() / 2] = 'q';  // inside the padding: still a manifest, no longer the one signed
  server.world().downloads["manifest.json"] = altered;
  o = run({"update", "--check"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "brindlekeep: could not check for updates: the update manifest's signature is not valid\n");
  expectUntouched("1 MiB manifest");
}

TEST_F(UpdateEndToEnd, BadReleasesFailAndLeaveTheProgramByteIdentical) {
  const std::string archive = testsupport::archiveOf(kTarName, release);
  const std::string good = manifestJSON(kNew, {entryFor(kTarName, archive)});
  std::string bumped = good;
  bumped[bumped.find(kNew) + kNew.size() - 1] = '3';
  testsupport::Signer stranger;
  update::File empty = entryFor(kTarName, archive);
  empty.Size = 0;
  const std::string check = "brindlekeep: could not check for updates: ";
  const std::string badSignature = check + "the update manifest's signature is not valid\n";
  const std::string failed = "brindlekeep: could not update: ";

  const struct {
    const char* what;
    std::string manifest;
    std::string signature;  // the manifest's own when empty
    std::string served;     // the archive as served, when not `archive`
    std::string want;
  } cases[] = {
      {"manifest altered by one byte", bumped, key.sign(good), "", badSignature},
      {"signature of 63 bytes", good, std::string(84, 'A'), "", badSignature},
      {"signature of 65 bytes", good, std::string(88, 'A'), "", badSignature},
      {"signed by an unknown key", good, stranger.sign(good), "", badSignature},
      {"malformed entry", manifestJSON(kNew, {empty}), "", "",
       failed + "the update manifest's entry for " + std::string(buildinfo::kBuildOS) + "/" +
           std::string(buildinfo::kBuildArch) + " is malformed\n"},
      {"checksum mismatch", good, "", testsupport::archiveOf(kTarName, original),
       failed + kTarName + " does not match the checksum in the signed manifest\n"},
      {"truncated archive", good, "", archive.substr(0, archive.size() - 10),
       failed + kTarName + " does not match the checksum in the signed manifest\n"},
      {"oversized archive", good, "", archive + "more", failed + kTarName + " is larger than expected\n"},
      {"corrupt archive", manifestJSON(kNew, {entryFor(kTarName, std::string(archive.size(), 'x'))}), "",
       std::string(archive.size(), 'x'), failed + "gzip: incorrect header check\n"},
  };
  for (const auto& c : cases) {
    server.world().downloads = {
        {"manifest.json", c.manifest},
        {"manifest.json.sig", c.signature.empty() ? key.sign(c.manifest) : c.signature},
        {kTarName, c.served.empty() ? archive : c.served},
    };
    Outcome o = run({"update"});
    EXPECT_EQ(o.code, 1) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_EQ(o.err, c.want) << c.what;
    expectUntouched(c.what);
  }
}

TEST_F(UpdateEndToEnd, HomebrewInstallGetsTheBrewCommand) {
  // Homebrew links the program from its cellar; the link is resolved to find the install.
  const std::string cellar = root / "Cellar/brindlekeep/2026.1.1.1/bin/brindlekeep";
  install(cellar);
  const std::string linked = root / "brew-bin/brindlekeep";
  std::filesystem::create_directories(root / "brew-bin");
  std::filesystem::create_symlink(cellar, linked);
  publishRelease(server.world(), key, kNew, release);

  for (const std::vector<std::string>& args : {std::vector<std::string>{"update"}, {"update", "--check"}}) {
    Outcome o = run(args, {}, linked);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out,
              "brindlekeep 2026.1.1.2 is available (you have 2026.1.1.1). It was installed with Homebrew, so "
              "update it "
              "with:\n  brew upgrade brindlekeep\n");
    EXPECT_EQ(o.err, "");
  }
  EXPECT_TRUE(readFile(cellar) == original);
  EXPECT_EQ(listDir(root / "Cellar/brindlekeep/2026.1.1.1/bin"), std::vector<std::string>{"brindlekeep"});

  // After any command, on a terminal, the same advice in one line.
  TerminalOutcome t = runOnTerminal({"whoami"}, {}, linked);
  EXPECT_TRUE(
      t.terminal.ends_with("brindlekeep: version 2026.1.1.2 is available (you have 2026.1.1.1). Update with: "
                           "brew upgrade brindlekeep\n"))
      << t.terminal;
}

TEST_F(UpdateEndToEnd, EveryStartRemovesTheOldCopyUnlessTheCommandLineIsBroken) {
  const std::string old = exe + ".old";
  testsupport::writeFile(old, "left from an earlier update");
  env["BRINDLEKEEP_NO_UPDATE_CHECK"] = "1";

  Outcome o = run({});
  EXPECT_EQ(o.code, 0);
  EXPECT_TRUE(exists(old)) << "no arguments";
  o = run({"get", "NAME", "--project"});
  EXPECT_EQ(o.err, "brindlekeep: --project needs a value\n");
  EXPECT_TRUE(exists(old)) << "parse error";

  for (const char* command : {"help", "whoami", "version"}) {
    testsupport::writeFile(old, "left from an earlier update");
    run({command});
    EXPECT_FALSE(exists(old)) << command;
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(UpdateEndToEnd, BackgroundCheckOnATerminalInstallsAfterTheCommand) {
  publishRelease(server.world(), key, kNew, release);
  const std::string signedOut = run({"whoami"}, {{"BRINDLEKEEP_NO_UPDATE_CHECK", "1"}}).err;
  ASSERT_TRUE(signedOut.starts_with("brindlekeep: ")) << signedOut;

  TerminalOutcome t = runOnTerminal({"whoami"});
  EXPECT_EQ(t.code, 1);  // the command's own status
  EXPECT_EQ(t.terminal, signedOut + "brindlekeep: updated from 2026.1.1.1 to 2026.1.1.2.\n");
  EXPECT_EQ(t.out, "");
  EXPECT_TRUE(readFile(exe) == release);
  EXPECT_TRUE(std::regex_match(readFile(config + "/update.json"), kStateFile));

  // The replaced program starts cleanly and removes the old copy first. It still calls itself
  // 2026.1.1.1 and the recorded release is newer, so it looks again at once and installs again.
  server.clearRequests();
  TerminalOutcome next = runOnTerminal({"whoami"});
  EXPECT_EQ(next.code, 1);
  EXPECT_EQ(next.terminal, signedOut + "brindlekeep: updated from 2026.1.1.1 to 2026.1.1.2.\n");
  EXPECT_EQ(manifestFetches(), 1);
  EXPECT_TRUE(readFile(exe + ".old") == release) << "the copy the first update left was not removed";
}

TEST_F(UpdateEndToEnd, NoBackgroundCheckWithoutATerminalInCIOrWithAToken) {
  publishRelease(server.world(), key, kNew, release);
  Outcome plain = run({"whoami"});
  EXPECT_EQ(plain.code, 1);
  EXPECT_EQ(manifestFetches(), 0) << "standard error in a file";

  const std::map<std::string, std::string> quiet[] = {
      {{"CI", "true"}},
      {{"GITHUB_ACTIONS", "true"}},
      {{"BRINDLEKEEP_NO_UPDATE_CHECK", "1"}},
      {{"BRINDLEKEEP_TOKEN", "bkt_anything"}},
  };
  for (const auto& extra : quiet) {
    TerminalOutcome t = runOnTerminal({"whoami"}, extra);
    EXPECT_EQ(manifestFetches(), 0) << extra.begin()->first;
  }
  for (const char* command : {"version", "help"}) {
    runOnTerminal({command});
    EXPECT_EQ(manifestFetches(), 0) << command;
  }

  // A check of the running version an hour ago holds for the day.
  std::filesystem::create_directories(config);
  const auto hourAgo =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - 1h);
  testsupport::writeFile(config + "/update.json", R"({"checkedAt":")" + selfupdate::formatRFC3339(hourAgo) +
                                                      R"(","latest":"2026.1.1.1"})");
  runOnTerminal({"whoami"});
  EXPECT_EQ(manifestFetches(), 0) << "checked an hour ago";
  expectUntouched("no check");

  // CI set to nothing is no CI.
  std::filesystem::remove(config + "/update.json");
  runOnTerminal({"whoami"}, {{"CI", ""}});
  EXPECT_EQ(manifestFetches(), 1);
}

TEST_F(UpdateEndToEnd, AnAbandonedCheckDoesNotHoldUpOrCrashTheProgram) {
  publishRelease(server.world(), key, kNew, release);
  server.override("GET", "/downloads/manifest.json", [](const devserver::Request&) {
    devserver::Response r = devserver::respond(404, "");
    r.delay = 60s;  // cut short when the service stops
    return std::optional<devserver::Response>(r);
  });
  const std::string signedOut = run({"whoami"}, {{"BRINDLEKEEP_NO_UPDATE_CHECK", "1"}}).err;

  TerminalOutcome t = runOnTerminal({"whoami"});
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(t.terminal, signedOut);
  EXPECT_EQ(manifestFetches(), 1);
  EXPECT_FALSE(exists(config + "/update.json"));
  server.stop();
  expectUntouched("abandoned check");
}

}  // namespace
}  // namespace bk
