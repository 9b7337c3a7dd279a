// `run --watch` through the built program against the stand-in service: a changed secret restarts
// the child with its new value, a child that ignores the request to stop is killed after the
// grace period, no change (or one only to a name the child never gets) restarts nothing, a check
// that fails leaves the child running, and the child's own exit ends the run with its status.
// Under wine the child is child_probe.exe (BK_E2E_WINDOWS_CHILD); here a small shell script.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devserver/service.h"
#include "e2e/harness.h"

namespace bk {
namespace {

using namespace std::chrono_literals;
using e2e::eventually;
using testsupport::readFile;

int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Whether the child leaves when asked to stop, or ignores it (SIGTERM; Ctrl-Break on Windows).
enum class OnStop { leave, ignore };

// One signed-in user with one environment holding API_KEY; each start of the child appends
// "PID VALUE-OF-API_KEY" to `log` and waits for `done` to appear, then exits with its code.
class RunWatch : public e2e::BinaryTest {
 protected:
  void SetUp() override {
    if (e2e::underWine()) {
      probe = e2e::testVariable("BK_E2E_WINDOWS_CHILD");
      ASSERT_FALSE(probe.empty()) << "BK_E2E_WINDOWS_CHILD names no child program";
    }
    BinaryTest::SetUp();
    devserver::World& w = server.world();
    const devserver::UserRef me = w.addUser("me@example.test", "Me");
    dev = w.addEnvironment(w.addProject("Web App", w.addOrganization("Acme", me)), "dev");
    w.Grant(dev, me, me);
    apiKey = w.addItem(dev, "API_KEY", "first");
    signIn(me);
    env["BRINDLEKEEP_TEST_WATCH_MINIMUM"] = "50ms";
    env["BRINDLEKEEP_RETRIES"] = "0";  // a failed check is said at once, with no retry lines between
  }

  std::vector<std::string> child(int code, OnStop onStop) const {
    if (e2e::underWine()) {
      return {e2e::shownPath(probe), "watch",
              e2e::shownPath(log),   e2e::shownPath(done),
              std::to_string(code),  onStop == OnStop::ignore ? "ignore" : "leave"};
    }
    return {"/bin/sh",
            "-c",
            "echo \"$$ $API_KEY\" >> \"$1\"; if [ \"$4\" = ignore ]; then trap '' TERM; fi; "
            "while [ ! -e \"$2\" ]; do sleep 0.02; done; exit \"$3\"",
            "sh",
            log,
            done,
            std::to_string(code),
            onStop == OnStop::ignore ? "ignore" : "leave"};
  }
  std::string childName() const { return e2e::underWine() ? e2e::shownPath(probe) : "/bin/sh"; }

  pid_t startWatching(int code, OnStop onStop = OnStop::leave, std::vector<std::string> flags = {}) {
    std::vector<std::string> args = e2e::brindlekeepCommand();
    for (const char* a :
         {"run", "--project", "web-app", "--env", "dev", "--watch", "--watch-interval", "200ms"})
      args.push_back(a);
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back("--");
    for (std::string& a : child(code, onStop)) args.push_back(std::move(a));
    const std::string program = args.front();
    args.erase(args.begin());
    return e2e::startProgram(program, args, env, {"/dev/null", root / "stdout", root / "stderr"}, work);
  }

  // "PID VALUE" of each start so far.
  std::vector<std::string> starts() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string valueOf(const std::string& start) const { return start.substr(start.find(' ') + 1); }
  bool startedTimes(size_t n) {
    return eventually([&] { return starts().size() >= n; });
  }
  // The item listings the stand-in has answered.
  size_t listings() const {
    size_t n = 0;
    for (const devserver::Request& r : server.requests())
      n += r.method == "GET" && r.path.ends_with("/items");
    return n;
  }
  bool listedMore(size_t n) {
    const size_t from = listings();
    return eventually([&] { return listings() >= from + n; });
  }
  std::string err() const { return readFile(root / "stderr"); }

  // Lets the child end and returns the program's exit status.
  int finish(pid_t pid) {
    testsupport::writeFile(done, "");
    return exitCode(e2e::awaitExit(pid));
  }

  std::string probe;
  std::string log = root / "starts";
  std::string done = root / "done";
  devserver::EnvRef dev;
  devserver::ItemRef apiKey;
};

const std::string kNotice = "brindlekeep: unsealed 1 variables from Web App / dev on this machine\n";

TEST_F(RunWatch, AChangedSecretRestartsTheChildWithItsNewValue) {
  const pid_t pid = startWatching(7);
  ASSERT_TRUE(startedTimes(1));
  server.Edit([&](devserver::World& w) {
    w.changeItem(dev, apiKey, "API_KEY", "second");
    w.addItem(dev, "DB_URL", "postgres://db");
  });
  ASSERT_TRUE(startedTimes(2));
  server.Edit([&](devserver::World& w) { w.environment(dev).items.clear(); });
  ASSERT_TRUE(startedTimes(3));
  EXPECT_EQ(finish(pid), 7);
  const std::vector<std::string> s = starts();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(valueOf(s[0]), "first");
  EXPECT_EQ(valueOf(s[1]), "second");
  EXPECT_EQ(valueOf(s[2]), "");
  EXPECT_EQ(err(), kNotice + "brindlekeep: secrets changed (added DB_URL, changed API_KEY); restarting " +
                       childName() +
                       "\nbrindlekeep: secrets changed (removed API_KEY, removed DB_URL); restarting " +
                       childName() + "\n");
}

TEST_F(RunWatch, AChildThatIgnoresTheStopIsKilledAfterTheGracePeriod) {
  const pid_t pid = startWatching(5, OnStop::ignore, {"--watch-grace", "300ms"});
  ASSERT_TRUE(startedTimes(1));
  server.Edit([&](devserver::World& w) { w.changeItem(dev, apiKey, "API_KEY", "second"); });
  ASSERT_TRUE(startedTimes(2));
  const std::vector<std::string> s = starts();
  if (!e2e::underWine()) {
    // The first child is gone (not merely left behind) once the second has started.
    const std::string first = s[0].substr(0, s[0].find(' '));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + first));
  }
  EXPECT_EQ(finish(pid), 5);
  EXPECT_EQ(valueOf(starts().back()), "second");
  EXPECT_EQ(err(),
            kNotice + "brindlekeep: secrets changed (changed API_KEY); restarting " + childName() + "\n");
}

// Each check is one listing of the items, and a listing like the last one restarts nothing; nor
// does a new secret the child would never get.
TEST_F(RunWatch, NoChangeOrOneOnlyToALeftOutNameRestartsNothing) {
  const pid_t pid = startWatching(0);
  ASSERT_TRUE(startedTimes(1));
  ASSERT_TRUE(listedMore(3));
  server.Edit([&](devserver::World& w) { w.addItem(dev, "LD_PRELOAD", "/tmp/evil.so"); });
  ASSERT_TRUE(listedMore(3));
  const std::vector<devserver::Request> requests = server.requests();
  EXPECT_EQ(finish(pid), 0);
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(err(), kNotice);
  // After the opening of the environment, nothing but the listings.
  size_t first = 0;
  while (first < requests.size() && !requests[first].path.ends_with("/items")) ++first;
  for (size_t i = first; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method + " " + requests[i].path,
              "GET /api/environments/" + server.world().environment(dev).id + "/items");
  }
}

// Items written again under a new environment key do not open with the old one: the key is opened
// again, nothing restarts for the same values, and a change after that is seen as usual.
TEST_F(RunWatch, ARotatedKeyIsOpenedAgain) {
  const pid_t pid = startWatching(0);
  ASSERT_TRUE(startedTimes(1));
  server.Edit([&](devserver::World& w) { w.rotateEnvironmentKey(dev); });
  ASSERT_TRUE(listedMore(4));
  EXPECT_EQ(starts().size(), 1u);
  server.Edit([&](devserver::World& w) { w.changeItem(dev, apiKey, "API_KEY", "second"); });
  ASSERT_TRUE(startedTimes(2));
  EXPECT_EQ(finish(pid), 0);
  EXPECT_EQ(valueOf(starts().back()), "second");
  EXPECT_EQ(err(),
            kNotice + "brindlekeep: secrets changed (changed API_KEY); restarting " + childName() + "\n");
}

// A check the service refuses, or that cannot reach it, leaves the child running and says so
// once; checks that work again say so once too.
TEST_F(RunWatch, AFailedCheckKeepsTheChildRunning) {
  const std::string items = "/api/environments/" + server.world().environment(dev).id + "/items";
  const pid_t pid = startWatching(3);
  ASSERT_TRUE(startedTimes(1));
  server.override("GET", items, [](const devserver::Request&) {
    return devserver::errorReply(403, "forbidden", "no access");
  });
  ASSERT_TRUE(listedMore(3));
  server.clearOverrides();
  ASSERT_TRUE(eventually([&] { return err().ends_with("checking the secrets for changes again\n"); }));
  server.stop();
  ASSERT_TRUE(eventually([&] { return err().ends_with(" keeps running\n"); }));
  std::this_thread::sleep_for(600ms);  // a few more failed checks, which say nothing more
  EXPECT_EQ(finish(pid), 3);
  EXPECT_EQ(starts().size(), 1u);
  const std::string said = err();
  const std::string lost = kNotice + "brindlekeep: lost access to the secrets: no access; " + childName() +
                           " keeps running with the ones it has\n"
                           "brindlekeep: checking the secrets for changes again\n"
                           "brindlekeep: can't check the secrets for changes: ";
  EXPECT_TRUE(said.starts_with(lost)) << said;
  EXPECT_TRUE(said.ends_with("; " + childName() + " keeps running\n")) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 4) << said;
}

TEST_F(RunWatch, TheChildsOwnExitEndsTheRunWithItsStatus) {
  for (const int code : {0, 9}) {
    SCOPED_TRACE(code);
    std::filesystem::remove(log);
    testsupport::writeFile(done, "");  // the child leaves at once
    const pid_t pid = startWatching(code);
    EXPECT_EQ(exitCode(e2e::awaitExit(pid)), code);
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_EQ(err(), kNotice);
    std::filesystem::remove(done);
  }
}

}  // namespace
}  // namespace bk
