/*
 * Drives the background update check against a local release server, a temporary program file and
 * a temporary configuration directory, all owned by the stand. The usual path is check(): it
 * starts the check with the stand's setup, calls the returned finisher at once and hands back the
 * printed text. Tests then compare that text, the program file, its .old copy, update.json and the
 * requests the server saw. State carries over between calls inside one test, so the tables clear
 * requests, credentials or the cfg directory per case. A check may outlive its finisher, so
 * teardown waits for it before the stand goes away.
 */
#include "selfupdate/check.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "config/credentials.h"
#include "devserver/service.h"
#include "selfupdate/command.h"
#include "selfupdate/state.h"
#include "testing/args.h"
#include "testing/files.h"
#include "testing/release_stand.h"
#include "update/install.h"

namespace bk::selfupdate {
namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::ScopedEnv;
using namespace std::chrono_literals;

// One step above the stand's 2026.1.1.1 in the last part. The expected messages spell both
// versions out, so a change here has to be made there too.
constexpr std::string_view kNew = "2026.1.1.2";
const std::string kNewProgram = "#!/bin/sh\necho new\n";

// Casts to nanoseconds because the system clock's own tick may differ from the one
// encoding::TimePoint uses.
encoding::TimePoint now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// A parse failure is recorded by the EXPECT, and empty arguments are returned so that the calling
// test goes on instead of reading a result that isn't there.
cmdline::Args args(const std::vector<std::string>& argv) {
  Result<cmdline::Args> a = testsupport::parseArgs(argv);
  EXPECT_TRUE(a.ok());
  return a ? *a : cmdline::Args{};
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  // Runs before the stand is destroyed. A check whose finisher gave up waiting may still be using
  // the stand's server and directory, so it has to end first.
  void TearDown() override { waitForBackgroundChecks(); }

  // Starts the check for `command`, runs nothing, and finishes it; returns what it printed.
  std::string check(std::string_view command = "secrets", const std::vector<std::string>& argv = {}) {
    std::ostringstream err;
    // The stream is declared before the finisher and so outlives it; the text is read only once
    // finish() has returned.
    Finisher finish = startUpdateCheckWith(stand.setup, command, args(argv), err);
    finish();
    return err.str();
  }

  devserver::World& world() { return stand.server.world(); }

  testsupport::ReleaseStand stand;
};

TEST_F(UpdateCheckTest, RunsOnlyForInteractiveCommandsOutsideCI) {
  // Each row is judged on its own by backgroundAllowed, with no request sent. A variable set to
  // the empty string counts as unset, while other text in CI counts whatever it says: CI=0 still
  // turns the check off, CI= leaves it on. A token follows the same idea, so "--token=" and a
  // BRINDLEKEEP_TOKEN of two spaces do not count as a token.
  const struct {
    std::string command;
    std::vector<std::string> argv;
    std::vector<std::pair<const char*, const char*>> env;
    bool terminal;
    bool want;
  } cases[] = {
      {"secrets", {}, {}, true, true},
      {"whoami", {}, {}, true, true},
      {"frobnicate", {}, {}, true, true},
      {"secrets", {}, {}, false, false},
      {"update", {}, {}, true, false},
      {"version", {}, {}, true, false},
      {"--version", {}, {}, true, false},
      {"help", {}, {}, true, false},
      {"-h", {}, {}, true, false},
      {"--help", {}, {}, true, false},
      {"run", {"--", "env"}, {}, true, false},
      {"login", {}, {}, true, false},
      {"completion", {"bash"}, {}, true, false},
      {"Update", {}, {}, true, true},  // command words are compared exactly
      {"secrets", {}, {{"BRINDLEKEEP_NO_UPDATE_CHECK", "1"}}, true, false},
      {"secrets", {}, {{"BRINDLEKEEP_NO_UPDATE_CHECK", ""}}, true, true},
      {"secrets", {"--token", "bkt_abc"}, {}, true, false},
      {"secrets", {"--token="}, {}, true, true},
      {"secrets", {}, {{"BRINDLEKEEP_TOKEN", "bkt_abc"}}, true, false},
      {"secrets", {}, {{"BRINDLEKEEP_TOKEN", "  "}}, true, true},
      {"secrets", {}, {{"CI", "true"}}, true, false},
      {"secrets", {}, {{"CI", "0"}}, true, false},
      {"secrets", {}, {{"CI", ""}}, true, true},
      {"secrets", {}, {{"BUILD_NUMBER", "7"}}, true, false},
      {"secrets", {}, {{"RUN_ID", "7"}}, true, false},
      {"secrets", {}, {{"GITHUB_ACTIONS", "true"}}, true, false},
      {"secrets", {}, {{"GITLAB_CI", "true"}}, true, false},
      {"secrets", {}, {{"BUILDKITE", "true"}}, true, false},
      {"secrets", {}, {{"TF_BUILD", "True"}}, true, false},
      {"secrets", {}, {{"JENKINS_URL", "http://ci"}}, true, false},
  };
  for (const auto& c : cases) {
    // Held through pointers in a vector so that the variables stay set until the end of this
    // iteration, past the call below.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
    UpdateSetup setup = stand.setup;
    // Replaces the terminal test with the row's answer, so the result does not depend on how the
    // tests themselves are run.
    setup.interactive = [&](std::ostream&) { return c.terminal; };
    std::ostringstream err;
    EXPECT_EQ(backgroundAllowed(setup, c.command, args(c.argv), err), c.want)
        << c.command << (c.env.empty() ? "" : std::string(" with ") + c.env[0].first);
  }

  // Builds that could not install what they find never look.
  for (const auto& [version, keys] : std::vector<std::pair<std::string, std::string>>{
           {"dev", stand.setup.keys}, {"2026", stand.setup.keys}, {"2026.1.1.1", ""}, {"2026.1.1.1", ","}}) {
    // "2026" is refused because a version of a single number does not parse, and "," because it
    // splits into empty key entries. The other half of each pair is valid, so just one condition
    // can be the cause.
    UpdateSetup setup = stand.setup;
    setup.version = version;
    setup.keys = keys;
    std::ostringstream err;
    EXPECT_FALSE(backgroundAllowed(setup, "secrets", {}, err)) << version << " [" << keys << "]";
  }
}

// The Access service token in the environment is the credential of the server this invocation
// talks to: the release server gets it, from `update` and from the background check, only when it
// is that server (same scheme, host and port).
TEST_F(UpdateCheckTest, AccessTokenGoesToTheReleaseServerOnlyWhenItIsThisInvocationsServer) {
  // Published once for all cases. The running version comes from the setup and not from the
  // program file, so an install made by an earlier case does not stop a later one from finding an
  // update.
  stand.publish(kNew, kNewProgram);
  const std::string url = stand.server.URL();  // the built-in server of this setup
  // The URL ends in its port, so the last colon is the one before the port; the first belongs to
  // the scheme.
  const std::string port = url.substr(url.rfind(':') + 1);
  const std::string otherPort = std::to_string(std::stoi(port) + 1);
  const std::string elsewhere = "https://vault.example.test";
  ScopedEnv accessID("BRINDLEKEEP_CF_ACCESS_CLIENT_ID", "client-id.access");
  ScopedEnv accessSecret("BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET", "client-secret");
  // Sign-in, environment variable and arguments together choose the server of the invocation,
  // while the release server stays the same in all rows. The spelling row shows that the
  // comparison is made on parsed parts: an upper-case scheme, a leading zero in the port and a
  // trailing slash still match. Names are not resolved, so localhost does not match 127.0.0.1.
  const struct {
    std::string name;
    std::optional<std::string> signedInTo;
    std::optional<std::string> serverVariable;
    std::vector<std::string> argv;
    bool sent;
  } cases[] = {
      {"nothing chosen: the built-in server", std::nullopt, std::nullopt, {}, true},
      {"signed in to it", url, std::nullopt, {}, true},
      {"signed in elsewhere", elsewhere, std::nullopt, {}, false},
      {"signed in to another port of the host", "http://127.0.0.1:" + otherPort, std::nullopt, {}, false},
      {"the sign-in wins over the variable", elsewhere, url, {}, false},
      {"the variable in another spelling", std::nullopt, "HTTP://127.0.0.1:0" + port + "/", {}, true},
      {"the variable names another host of this machine",
       std::nullopt,
       "http://localhost:" + port,
       {},
       false},
      {"the variable names https", std::nullopt, "https://127.0.0.1:" + port, {}, false},
      {"the variable names another server", std::nullopt, elsewhere, {}, false},
      {"a token goes to the built-in server", elsewhere, std::nullopt, {"--token", "bkt_x"}, true},
      {"a token and --server elsewhere",
       std::nullopt,
       std::nullopt,
       {"--token", "bkt_x", "--server", elsewhere},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((stand.tmp / "cfg/credentials.json").c_str());
    // Credentials left by the previous case were unlinked just above, so a row without a sign-in
    // really starts signed out.
    if (c.signedInTo) {
      config::Credentials saved;
      saved.Server = *c.signedInTo;
      saved.Token = "session-token";
      ASSERT_TRUE(config::saveCredentials(saved));
    }
    ScopedEnv server("BRINDLEKEEP_SERVER", c.serverVariable);
    // The request count below is exact, so what the previous case caused must be gone.
    stand.server.clearRequests();

    std::vector<std::string> argv = c.argv;
    // With --check the command stops after the manifest and its signature, which keeps its share
    // of the requests at two.
    argv.push_back("--check");
    std::ostringstream out;
    ASSERT_TRUE(updateCommandWith(stand.setup, args(argv), out));
    EXPECT_TRUE(out.str().starts_with("brindlekeep 2026.1.1.2 is available")) << out.str();
    // Rows with arguments pass --token, which turns the background check off, so they are tested
    // through the command alone. For the others the check runs although the command has just
    // recorded one, because the recorded 2026.1.1.2 is newer than the running version.
    if (c.argv.empty()) {
      EXPECT_EQ(check("whoami"), "brindlekeep: updated from 2026.1.1.1 to 2026.1.1.2.\n");
    }

    const std::vector<devserver::Request> requests = stand.server.requests();
    EXPECT_EQ(requests.size(),
              c.argv.empty() ? 5u : 2u);  // manifest and signature, then again and the archive
    // Looks at every request, so the archive download is held to the same rule as the manifest. A
    // header that was not sent reads as "".
    for (const devserver::Request& r : requests) {
      EXPECT_EQ(r.header("CF-Access-Client-Id"), c.sent ? "client-id.access" : "") << r.path;
      EXPECT_EQ(r.header("CF-Access-Client-Secret"), c.sent ? "client-secret" : "") << r.path;
    }
  }
}

TEST(UpdateCheckTerminal, OnlyTheProcessStreamsOnATerminalAreInteractive) {
  std::ostringstream text;
  EXPECT_FALSE(interactive(text));

  // A pseudo-terminal gives the test a real terminal even when it is run without one, as under a
  // build server.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  // Empties the buffer first, so earlier text does not end up on the descriptor put in place
  // below.
  std::cerr.flush();
  // Keeps a second descriptor for the original standard error, which is needed to put it back once
  // descriptor 2 has been replaced.
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);

  ASSERT_EQ(::dup2(slave, STDERR_FILENO), STDERR_FILENO);
  // The answers go into variables and are checked only after standard error is back in place, so
  // these expectations report nothing while it points elsewhere.
  const bool onTerminal = interactive(std::cerr) && interactive(std::clog);
  // A separate stream object over the buffer of std::cerr. It has to count as interactive too, so
  // the decision can't rest on the address of the stream object.
  std::ostream sameBuffer(std::cerr.rdbuf());
  const bool sharedBuffer = interactive(sameBuffer);
  // /dev/null is a character device too, but nobody reads it.
  ASSERT_EQ(::dup2(null, STDERR_FILENO), STDERR_FILENO);
  const bool onNull = interactive(std::cerr);

  ::dup2(saved, STDERR_FILENO);
  for (int fd : {saved, null, slave, master}) ::close(fd);
  EXPECT_TRUE(onTerminal);
  EXPECT_TRUE(sharedBuffer);
  EXPECT_FALSE(onNull);
}

TEST_F(UpdateCheckTest, EveryStartRemovesTheOldProgramCopy) {
  const std::string old = stand.exe + ".old";
  // Mixes commands that never start a background check, such as help and run, with one that may,
  // since the clean-up does not depend on that choice.
  for (std::string_view command : {"help", "version", "update", "run", "secrets"}) {
    testsupport::writeFile(old, "old copy");
    // Turns the check off even for "secrets", so the removal can't be a side effect of a check or
    // an install.
    ScopedEnv off("BRINDLEKEEP_NO_UPDATE_CHECK", "1");
    std::ostringstream err;
    // The trailing call runs the returned finisher at once. The old copy must be gone by the time
    // it returns.
    startUpdateCheckWith(stand.setup, command, {}, err)();
    EXPECT_FALSE(exists(old)) << command;
    EXPECT_TRUE(exists(stand.exe));
  }
  // Without a program path there is nothing to remove, and nothing fails.
  stand.setup.executable = []() -> Result<std::string> { return Error("no path"); };
  // The variable set in the loop went out of scope with it, so this check does run. It fetches the
  // manifest once, then has no program to replace and prints nothing.
  stand.publish(kNew, kNewProgram);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(stand.manifestFetches(), 1);
}

// Only a regular file with the program's owner is the last update's copy: a link, a directory or
// another user's file of that name stays, and so does what a link names.
TEST_F(UpdateCheckTest, TheOldProgramCopyIsRemovedOnlyWhenItIsTheProgramOwners) {
  const std::string old = stand.exe + ".old";
  const std::string elsewhere = stand.tmp / "elsewhere";
  testsupport::writeFile(elsewhere, "not ours to remove");
  // Starts "help" with the check turned off, which leaves the clean-up as the only part that could
  // touch the file.
  const auto start = [&] {
    ScopedEnv off("BRINDLEKEEP_NO_UPDATE_CHECK", "1");
    std::ostringstream err;
    startUpdateCheckWith(stand.setup, "help", {}, err)();
  };

  ASSERT_EQ(::symlink(elsewhere.c_str(), old.c_str()), 0);
  start();
  // Asks about the link itself. An ordinary existence test would follow it and could not tell a
  // kept link from its target.
  EXPECT_TRUE(std::filesystem::is_symlink(old));
  EXPECT_EQ(readFile(elsewhere), "not ours to remove");
  // Removes the link and not the file it names, which frees the name for the directory below.
  std::filesystem::remove(old);

  std::filesystem::create_directory(old);
  start();
  EXPECT_TRUE(std::filesystem::is_directory(old));
  std::filesystem::remove(old);

  // Changing a file's owner takes root. The skip comes this late so that the link and directory
  // cases have already been checked for ordinary users; the test is still reported as skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
  testsupport::writeFile(old, "another user's file");
  ASSERT_EQ(::chown(old.c_str(), testsupport::kNobody, testsupport::kNobody), 0);
  start();
  EXPECT_EQ(readFile(old), "another user's file");
}

// An install stopped half-way (Ctrl-C, a killed terminal) leaves its temporary copy of the new
// program beside the old one; the next start of any command removes it once it is clearly
// abandoned, and touches nothing else.
TEST_F(UpdateCheckTest, EveryStartRemovesAbandonedInstallFiles) {
  const std::string bin = stand.tmp / "bin";
  // One minute past the limit, against five minutes inside it below. The margins keep the cut to
  // whole seconds and the running time of the test from moving a file across the limit.
  const auto longAgo = std::chrono::system_clock::now() - update::kAbandonedAfter - 1min;
  const auto justNow = std::chrono::system_clock::now() - update::kAbandonedAfter + 5min;
  enum class Kind { file, directory, link };
  using enum Kind;
  // To be removed, a name needs the leading dot, one of the two prefixes and exactly six letters
  // or digits after it. The near misses have five (Ab12C), seven (Ab12Cde) or a dot among the six
  // (Ab.2Cd). The entry must also be a regular file and old enough, which the directory, link and
  // justNow rows cover.
  const struct {
    std::string name;
    Kind kind;
    std::chrono::system_clock::time_point changed;
    bool removed;
  } cases[] = {
      {".brindlekeep-update-Ab12Cd", file, longAgo, true},
      {".brindlekeep-update-zzzzzz", file, longAgo, true},
      {".brindlekeep-check-Q1w2E3", file, longAgo, true},
      {".brindlekeep-update-Xy98Zw", file, justNow, false},  // an install may be writing it now
      {".brindlekeep-update-Ab12C", file, longAgo, false},
      {".brindlekeep-update-Ab12Cde", file, longAgo, false},
      {".brindlekeep-update-Ab.2Cd", file, longAgo, false},
      {"brindlekeep-update-Ab12Cd", file, longAgo, false},
      {".brindlekeep-update-Dir123", directory, longAgo, false},
      {".brindlekeep-update-Lnk123", link, longAgo, false},
      {"notes.txt", file, longAgo, false},
  };
  for (std::string_view command : {"help", "secrets"}) {
    SCOPED_TRACE(command);
    for (const auto& c : cases) {
      const std::string path = bin + "/" + c.name;
      // The entries that are meant to stay are still there on the second pass, and mkdir and
      // symlink fail on a name that exists.
      std::filesystem::remove_all(path);
      if (c.kind == file) testsupport::writeFile(path, "half a program");
      if (c.kind == directory) {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
      }
      if (c.kind == link) {
        ASSERT_EQ(::symlink("notes.txt", path.c_str()), 0);
      }
      const auto since = std::chrono::duration_cast<std::chrono::seconds>(c.changed.time_since_epoch());
      const struct timespec times[2] = {{since.count(), 0}, {since.count(), 0}};
      // Sets both the access and the modification time. AT_SYMLINK_NOFOLLOW dates the link itself;
      // without it the call would go to notes.txt, which on the first pass does not exist yet.
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    ScopedEnv off("BRINDLEKEEP_NO_UPDATE_CHECK", "1");
    std::ostringstream err;
    startUpdateCheckWith(stand.setup, command, {}, err)();
    EXPECT_EQ(err.str(), "");
    // Compared after a single start, so the old and the recent files were present together and
    // each was judged by itself.
    for (const auto& c : cases) EXPECT_EQ(exists(bin + "/" + c.name), !c.removed) << c.name;
    EXPECT_EQ(readFile(stand.exe), testsupport::ReleaseStand::kOldProgram);
  }
}

TEST_F(UpdateCheckTest, ARecentCheckOfTheRunningVersionSuppressesTheNext) {
  // Offers the version that is already running, so no row installs or prints anything and the
  // number of manifest fetches shows whether a check ran.
  stand.publish(testsupport::ReleaseStand::kVersion, kNewProgram);
  // The rows at 23 and 25 hours lie on either side of the limit. A time in the future or one that
  // can't be read does not count as a check, so a wrong clock or a damaged file can't silence
  // checks for good. A recent check that recorded an older version or none still suppresses the
  // next.
  const struct {
    const char* what;
    std::string checkedAt;  // no update.json when empty
    std::string latest;
    bool fetches;
  } cases[] = {
      {"never checked", "", "", true},
      {"23 hours ago, this version", formatRFC3339(now() - 23h), "2026.1.1.1", false},
      {"a minute ago, an older version", formatRFC3339(now() - 1min), "2025.1", false},
      {"a minute ago, no version", formatRFC3339(now() - 1min), "", false},
      {"25 hours ago, this version", formatRFC3339(now() - 25h), "2026.1.1.1", true},
      {"an hour from now", formatRFC3339(now() + 1h), "2026.1.1.1", true},
      {"far in the past", "0001-01-01T00:00:00Z", "2026.1.1.1", true},
      {"not a time", "yesterday", "2026.1.1.1", true},
  };
  for (const auto& c : cases) {
    // Removes the update.json that the previous row's check may have written.
    std::filesystem::remove_all(stand.tmp / "cfg");
    if (!c.checkedAt.empty()) {
      std::filesystem::create_directories(stand.tmp / "cfg");
      testsupport::writeFile(stand.tmp / "cfg/update.json",
                             R"({"checkedAt":")" + c.checkedAt + R"(","latest":")" + c.latest + R"("})");
    }
    stand.server.clearRequests();
    EXPECT_EQ(check(), "") << c.what;
    EXPECT_EQ(stand.manifestFetches(), c.fetches ? 1 : 0) << c.what;
  }

  // A recorded newer version makes every command look again, however recent the check.
  testsupport::writeFile(stand.tmp / "cfg/update.json",
                         R"({"checkedAt":")" + formatRFC3339(now() - 1min) + R"(","latest":"2026.1.1.2"})");
  // The last row's own fetch must not count toward the single one expected here.
  stand.server.clearRequests();
  check();
  EXPECT_EQ(stand.manifestFetches(), 1);
  // ... and the check records what it found.
  EXPECT_EQ(loadUpdateState().latest, "2026.1.1.1");
}

TEST_F(UpdateCheckTest, ANewerReleaseIsInstalledAfterTheCommand) {
  stand.publish(kNew, kNewProgram);
  // Taken before the check so that the recorded time can be shown to come from this run.
  const encoding::TimePoint before = now();
  EXPECT_EQ(check(), "brindlekeep: updated from 2026.1.1.1 to 2026.1.1.2.\n");
  EXPECT_EQ(readFile(stand.exe), kNewProgram);
  // The replaced program is kept as the .old copy, which the next start removes.
  EXPECT_EQ(readFile(stand.exe + ".old"), testsupport::ReleaseStand::kOldProgram);
  const LastCheck last = loadUpdateState();
  EXPECT_EQ(last.latest, kNew);
  // checkedAt is optional, and an empty optional compares less than any value, so a missing time
  // fails here as well.
  EXPECT_TRUE(last.checkedAt >= before);
}

TEST_F(UpdateCheckTest, TheRunningVersionIsRecordedSilently) {
  stand.publish(testsupport::ReleaseStand::kVersion, kNewProgram);
  EXPECT_EQ(check(), "");
  EXPECT_TRUE(stand.untouched());
  EXPECT_EQ(loadUpdateState().latest, testsupport::ReleaseStand::kVersion);
}

TEST_F(UpdateCheckTest, AFailedCheckIsSilentAndLeavesTheStateAsItWas) {
  stand.publish(kNew, kNewProgram);
  // The signature was made over the text without this space, so the manifest no longer matches it.
  world().downloads["manifest.json"] += " ";  // no longer what was signed
  // A time this far back can't suppress the check, and its odd contents would show any rewrite.
  const std::string state = R"({"checkedAt":"2001-01-01T00:00:00Z","latest":"1.0"})";
  std::filesystem::create_directories(stand.tmp / "cfg");
  testsupport::writeFile(stand.tmp / "cfg/update.json", state);
  EXPECT_EQ(check(), "");
  // Shows that the silence comes from a check that ran and failed, not from one that was skipped.
  EXPECT_EQ(stand.manifestFetches(), 1);
  EXPECT_EQ(readFile(stand.tmp / "cfg/update.json"), state);
  EXPECT_TRUE(stand.untouched());
}

// Calls check() several times in a row. None is suppressed, because the first records 2026.1.1.2,
// which stays newer than the running version for as long as nothing is installed.
TEST_F(UpdateCheckTest, WhatCannotBeInstalledIsToldInOneLine) {
  stand.publish(kNew, kNewProgram);
  stand.setup.packaging = "rpm";
  EXPECT_EQ(check(),
            "brindlekeep: version 2026.1.1.2 is available (you have 2026.1.1.1). Update with: sudo dnf "
            "upgrade --refresh "
            "brindlekeep\n");
  stand.setup.packaging = "";

  // No one can create files in /proc, root included, so the directory is found unwritable whoever
  // runs the test.
  stand.setup.executable = []() -> Result<std::string> { return std::string("/proc/brindlekeep"); };
  EXPECT_EQ(
      check(),
      "brindlekeep: version 2026.1.1.2 is available (you have 2026.1.1.1), but /proc can't be written: run "
      "`brindlekeep update` from an administrator terminal\n");

  stand.setup.executable = [this]() -> Result<std::string> { return stand.exe; };
  // One byte more than the size in the signed manifest, so the download is refused before anything
  // is unpacked.
  world().downloads[testsupport::kTarName] += "x";
  EXPECT_EQ(check(), "brindlekeep: could not update to 2026.1.1.2: " + testsupport::kTarName +
                         " is larger than expected. Run `brindlekeep update` to try again.\n");

  // An error that spans lines is kept on one.
  const std::string odd = stand.tmp / "line\nbreak";
  // The directory exists and can be written, which lets the check get past Installer::blocked. The
  // failure then comes from the replacement, whose message carries the path with the line break.
  std::filesystem::create_directories(odd);
  stand.setup.executable = [odd]() -> Result<std::string> { return odd + "/brindlekeep"; };
  // Publishes afresh because the archive was spoiled above; otherwise the download would fail
  // before the path mattered.
  stand.publish(kNew, kNewProgram);
  EXPECT_EQ(check(),
            "brindlekeep: could not update to 2026.1.1.2: stat " + stand.tmp.path() +
                "/line\\nbreak/brindlekeep: no such file or directory. Run `brindlekeep update` to try "
                "again.\n");

  stand.setup.executable = []() -> Result<std::string> { return Error("no path"); };
  EXPECT_EQ(check(), "");
  EXPECT_TRUE(stand.untouched());
  EXPECT_EQ(loadUpdateState().latest, kNew);
}

TEST_F(UpdateCheckTest, AFetchThatOutlastsTheWaitIsAbandoned) {
  stand.publish(kNew, kNewProgram);
  stand.server.override("GET", "/downloads/manifest.json", [](const devserver::Request&) {
    devserver::Response r = devserver::respond(404, "");
    r.delay = 30s;  // cut short when the service stops
    return std::optional<devserver::Response>(r);
  });
  // Far below the 30 second delay, so the finisher gives up while the manifest request is still
  // open.
  stand.setup.waitLimit = 200ms;
  EXPECT_EQ(check(), "");
  EXPECT_TRUE(updateCheckAbandoned());
  // Must come before the wait. Stopping the server ends the delayed reply, so the background work
  // finishes soon, and only then is it certain that no update.json will still appear.
  stand.server.stop();
  waitForBackgroundChecks();
  EXPECT_FALSE(exists(stand.tmp / "cfg/update.json"));
  EXPECT_TRUE(stand.untouched());
}

TEST_F(UpdateCheckTest, TheFetchHasItsOwnDeadline) {
  stand.publish(kNew, kNewProgram);
  // Delays the signature and not the manifest, so the deadline has to hold for the second request
  // of the fetch too.
  stand.server.override("GET", "/downloads/manifest.json.sig", [](const devserver::Request&) {
    devserver::Response r = devserver::respond(404, "");
    r.delay = 30s;
    return std::optional<devserver::Response>(r);
  });
  stand.setup.fetchLimit = 200ms;
  // Much longer than the fetch limit, so the fetch runs out of time first and the finisher sees an
  // error instead of abandoning the check.
  stand.setup.waitLimit = 60s;
  EXPECT_EQ(check(), "");  // the fetch gave up: an error, so nothing to say
  EXPECT_FALSE(exists(stand.tmp / "cfg/update.json"));
  EXPECT_TRUE(stand.untouched());
}

}  // namespace
}  // namespace bk::selfupdate
