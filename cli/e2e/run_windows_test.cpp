// `run` in the Windows program, with a Windows child (child_probe_win32.cpp, named by
// BK_E2E_WINDOWS_CHILD): these run only when the suite drives brindlekeep.exe under wine.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace bk {
namespace {

using e2e::Outcome;

// Checks what a Windows child receives from `run`: its environment, its exit status on the way
// back, and the messages when it cannot start. runChild has the child dump its environment block
// to childEnv, and environment() and has() then read that file, so they describe the latest run
// and need one first. The fixture's user owns one project with one environment holding two items,
// of which only API_KEY is injected.
class RunOnWindows : public e2e::BinaryTest {
 protected:
  void SetUp() override {
    if (!e2e::underWine()) GTEST_SKIP() << "the Windows program only, under wine";
    const std::string probe = e2e::testVariable("BK_E2E_WINDOWS_CHILD");
    ASSERT_FALSE(probe.empty()) << "BK_E2E_WINDOWS_CHILD names no child program";
    child = e2e::shownPath(probe);
    BinaryTest::SetUp();
    devserver::World& w = server.world();
    me = w.addUser("me@example.test", "Me");
    web = w.addPersonalProject("Web App", me);
    dev = w.addEnvironment(web, "development");
    w.Grant(dev, me, me);
    // Windows keeps environments in UTF-16, and the key sign lies outside its basic range and
    // takes two units there, so this value checks the conversion beyond simple accents.
    w.addItem(dev, "API_KEY", "dev key \u00e9\U0001F511");
    // Windows ignores case in variable names, so Path is the program search path. It is skipped by
    // default, which is why the notice below counts 1 variable for two items.
    w.addItem(dev, "Path", "C:\\evil");
    signIn(me);
  }

  // Runs the child with `code` as its exit status; its environment is then in environment().
  Outcome runChild(int code, const std::map<std::string, std::string>& extra = {}) {
    return run({"run", "--project", "web-app", "--env", "development", "--", child, e2e::shownPath(childEnv),
                std::to_string(code)},
               "", extra);
  }

  // Each entry ends with a NUL: "A=1\0B=2\0" gives "A=1" and "B=2". Text after the last NUL is
  // dropped.
  std::vector<std::string> environment() const {
    std::vector<std::string> entries;
    const std::string block = testsupport::readFile(childEnv);
    for (size_t start = 0, end; (end = block.find('\0', start)) != std::string::npos; start = end + 1) {
      entries.push_back(block.substr(start, end - start));
    }
    return entries;
  }

  // Compares the whole entry, name and value, with case.
  bool has(const std::string& entry) const {
    const std::vector<std::string> entries = environment();
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  }

  std::string child;
  std::string childEnv = root / "child-env";
  devserver::UserRef me;
  devserver::ProjectRef web;
  devserver::EnvRef dev;
};

constexpr const char* kUnsealed =
    "brindlekeep: skipped Path: it changes how programs start, pass --allow-dangerous to inject it\n"
    "brindlekeep: unsealed 1 variables from Web App / development on this machine\n";

TEST_F(RunOnWindows, TheChildGetsTheSecretsBesideTheParentsEntries) {
  // The name "=C:" itself starts with an equals sign, so its entry reads "=C:=C:\work" below.
  const Outcome o = runChild(0, {{"KEEP", "1"}, {"=C:", "C:\\work"}});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "out\n");
  EXPECT_EQ(o.err, kUnsealed);
  EXPECT_TRUE(has("API_KEY=dev key \u00e9\U0001F511"));
  EXPECT_TRUE(has("KEEP=1"));
  EXPECT_TRUE(has("=C:=C:\\work"));  // the per-drive directory entries stay as they were
  EXPECT_FALSE(has("Path=C:\\evil"));
}

TEST_F(RunOnWindows, ATokenNeverReachesTheChild) {
  const std::string token = server.world().issueMachineToken(web, me, {dev}, "deploy").text;
  const Outcome o = runChild(0, tokenEnv(token));
  EXPECT_EQ(o.code, 0) << o.err;
  for (const std::string& entry : environment()) {
    EXPECT_FALSE(entry.starts_with("BRINDLEKEEP_TOKEN=")) << entry;
    // Looks for the token's text anywhere in an entry, so a copy under another variable name would
    // fail too.
    EXPECT_EQ(entry.find(token), std::string::npos) << entry;
  }
}

// The child's own status comes back unchanged, while 127 is brindlekeep's answer when there was no
// program to start.
TEST_F(RunOnWindows, ExitStatusesPassThrough) {
  for (const int code : {0, 1, 3}) {
    const Outcome o = runChild(code);
    EXPECT_EQ(o.code, code) << o.err;
    EXPECT_EQ(o.out, "out\n");
    EXPECT_EQ(o.err, kUnsealed);
  }
  const Outcome missing =
      run({"run", "--project", "web-app", "--env", "development", "--", "no-such-program"});
  EXPECT_EQ(missing.code, 127);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            std::string(kUnsealed) + "brindlekeep: can't start \"no-such-program\": file not found\n");
  // A command built into cmd is no program: the error says how to run it.
  for (const std::vector<std::string>& builtin : {std::vector<std::string>{"echo", "hi there"}, {"SET"}}) {
    // SET in capitals shows that the commands of cmd are recognised whatever their case, and that
    // the message repeats the name as typed.
    std::vector<std::string> args = {"run", "--project", "web-app", "--env", "development", "--"};
    args.insert(args.end(), builtin.begin(), builtin.end());
    const Outcome o = run(args);
    EXPECT_EQ(o.code, 127);
    EXPECT_EQ(o.out, "");
    // The suggested line quotes an argument holding a space, so "hi there" gets quotes of its own
    // inside the outer pair, while a lone command has none.
    const std::string line = builtin.size() == 1 ? "SET" : "echo \"hi there\"";
    EXPECT_EQ(
        o.err,
        std::string(kUnsealed) + "brindlekeep: can't start \"" + builtin[0] +
            "\": file not found: " + builtin[0] +
            " is a command of cmd, not a program: run it through cmd, as in brindlekeep run -- cmd /c \"" +
            line + "\"\n");
  }
}

}  // namespace
}  // namespace bk
