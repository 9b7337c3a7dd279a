// How brindlekeep.exe finds and starts `run`'s program under wine: `.cmd` scripts through cmd.exe
// with every argument arriving exactly (argv_probe_win32.cpp prints what a script hands it), and
// programs planted in the current directory or beside brindlekeep.exe never started.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace bk {
namespace {

using e2e::Outcome;

// Runs brindlekeep.exe under wine and compares output, messages and exit status with exact
// strings. The fixture signs in one user whose environment holds one secret, and installs
// show.cmd, a script that passes its arguments to argv_probe.exe. The tests wrap a child command
// with runArgs and check either what the probe printed or which refusal came back. Those about
// planted programs use child_probe.exe under other names instead, and tell from its file and exit
// status whether it ran. This notice counts one variable, so a second item added in SetUp would
// break every test that compares messages.
constexpr const char* kUnsealed =
    "brindlekeep: unsealed 1 variables from Web App / development on this machine\n";

class RunOnWindowsLaunch : public e2e::BinaryTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, so outside wine no service is set up and the test
    // body does not run.
    if (!e2e::underWine()) GTEST_SKIP() << "the Windows program only, under wine";
    const std::string probe = e2e::testVariable("BK_E2E_WINDOWS_CHILD");
    ASSERT_FALSE(probe.empty()) << "BK_E2E_WINDOWS_CHILD names no child program";
    childProbe = probe;
    // The argument probe is looked for in the child probe's own directory, so the two programs
    // must be built side by side.
    argvProbe = (std::filesystem::path(probe).parent_path() / "argv_probe.exe").string();
    ASSERT_TRUE(std::filesystem::exists(argvProbe)) << argvProbe;
    BinaryTest::SetUp();
    devserver::World& w = server.world();
    const devserver::UserRef me = w.addUser("me@example.test", "Me");
    const devserver::ProjectRef web = w.addPersonalProject("Web App", me);
    const devserver::EnvRef dev = w.addEnvironment(web, "development");
    w.Grant(dev, me, me);
    // The name matters to the argument tests: if cmd.exe expanded !API_KEY! or %API_KEY%, the
    // words "the secret" would show up in place of the argument.
    w.addItem(dev, "API_KEY", "the secret");
    signIn(me);
    // A script of the kind package managers install (npm.cmd): it hands its arguments on.
    std::filesystem::create_directories(bin);
    // The @ keeps cmd.exe from echoing the command into the output, the quotes hold the probe's
    // path together, and %* forwards the arguments as written. The probe is the last command, so
    // its exit status becomes the script's.
    testsupport::writeFile(bin + "/show.cmd", "@\"" + e2e::shownPath(argvProbe) + "\" %*\r\n");
    env["WINEPATH"] = e2e::shownPath(bin);  // wine appends it to the Windows PATH
  }

  // Everything after -- belongs to the child, so nothing in the command is read as a flag of
  // brindlekeep.
  std::vector<std::string> runArgs(const std::vector<std::string>& command) const {
    std::vector<std::string> args = {"run", "--project", "web-app", "--env", "development", "--"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
  }

  std::string childProbe;
  std::string argvProbe;
  std::string bin = root / "bin";
};

// All the arguments go through in a single run, so one that was split, joined or dropped would
// change both the printed list and the status.
TEST_F(RunOnWindowsLaunch, HostileArgumentsReachAScriptExactly) {
  // The list covers command operators, the caret, ! expansion, lone and paired quotes, backslashes
  // before a quote or at the end, outer blanks, the empty argument, the separators ; , = and text
  // outside ASCII. Percent signs and line breaks are left out because `run` refuses them, as a
  // later test checks.
  const std::vector<std::string> hostile = {"x&hostname",
                                            "a|whoami",
                                            "<in",
                                            ">out",
                                            "2>&1",
                                            "a^b",
                                            "^",
                                            "!x!",
                                            "!API_KEY!",
                                            "\"",
                                            "\"\"",
                                            "\"&echo INJECTED",
                                            "a\"b",
                                            "\"a b\"",
                                            "end\"",
                                            "\\",
                                            "a\\",
                                            "a\\\\",
                                            "\\\"",
                                            "a\\\"&b",
                                            "a\\b\\\\c",
                                            "two words",
                                            " lead",
                                            "trail ",
                                            "tab\there",
                                            "",
                                            "(x)",
                                            "a;b",
                                            "a,b",
                                            "a=b",
                                            "\"^&\"",
                                            "&&",
                                            "||",
                                            "@echo",
                                            ":label",
                                            "#$*+-./:?@_",
                                            "\xc3\xa9t\xc3\xa9 \xf0\x9f\x94\x91"};
  std::vector<std::string> command = {e2e::shownPath(bin + "/show.cmd")};
  command.insert(command.end(), hostile.begin(), hostile.end());
  // The brackets make blanks and empty arguments visible: " lead" is expected as "[ lead]" and the
  // empty one as "[]".
  std::string expected;
  for (const std::string& arg : hostile) expected += "[" + arg + "]\n";
  // The last argument is UTF-8 outside ASCII, and wine decodes a Unix command line by the locale,
  // so the locale must be a UTF-8 one.
  const Outcome o = run(runArgs(command), "", {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(o.out, expected);
  EXPECT_EQ(o.err, kUnsealed);
  EXPECT_EQ(o.code, static_cast<int>(hostile.size()));  // the script's status, passed back
}

// "show" has neither directory nor extension, so it must be found as show.cmd through the
// directory SetUp put in WINEPATH. The status 2 is the number of arguments the probe received.
TEST_F(RunOnWindowsLaunch, ABareNameFindsTheScriptOnPath) {
  const Outcome o = run(runArgs({"show", "a&b", "c"}));
  EXPECT_EQ(o.out, "[a&b]\n[c]\n");
  EXPECT_EQ(o.err, kUnsealed);
  EXPECT_EQ(o.code, 2);
}

// Refusals exit with 126, where a program that is not found gives 127. They come after the
// unsealed notice, so both texts are expected on stderr.
TEST_F(RunOnWindowsLaunch, WhatCmdWouldChangeIsRefusedNamingIt) {
  const std::string useCmd = "; to run a command line through cmd.exe, use cmd /c\n";
  // `arg` is what is passed and `shown` is how the message writes it: a real line break in the
  // first becomes a backslash and an n in the second.
  const struct {
    std::string arg;
    std::string shown;
    const char* why;
  } cases[] = {
      {"%API_KEY%", "%API_KEY%", "a %"},
      {"%%", "%%", "a %"},
      {"a\nb", "a\\nb", "a line break"},
      {"a\rb", "a\\rb", "a line break"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const Outcome o = run(runArgs({"show", c.arg}));
    // Had the script started, the probe would have printed the argument in brackets, so empty
    // output means it never ran.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, std::string(kUnsealed) +
                         "brindlekeep: can't start \"show\": cmd.exe cannot pass the argument \"" + c.shown +
                         "\" on exactly (it holds " + c.why + ")" + useCmd);
    EXPECT_EQ(o.code, 126);
  }
  // Here the argument is harmless and the script's own path holds the %, which leads to the other
  // refusal.
  const std::string odd = root / "100%";
  std::filesystem::create_directories(odd);
  std::filesystem::copy_file(bin + "/show.cmd", odd + "/show.cmd");
  const std::string script = e2e::shownPath(odd + "/show.cmd");
  std::string quoted = script;  // as messages quote it, backslashes escaped
  // Stepping by two passes both the inserted backslash and the one it escapes; a smaller step
  // would find the same one again without end. In Z:\a the backslash is at 2, the text becomes
  // Z:\\a and the search goes on at 4.
  for (size_t at = 0; (at = quoted.find('\\', at)) != std::string::npos; at += 2) quoted.insert(at, 1, '\\');
  const Outcome o = run(runArgs({script, "x"}));
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            std::string(kUnsealed) + "brindlekeep: can't start \"" + quoted +
                "\": cmd.exe cannot run a script whose path holds \", %, ^ or a control character, or ends "
                "in \\, a dot or a space" +
                useCmd);
  EXPECT_EQ(o.code, 126);
}

// child_probe.exe, copied as hostname.exe, writes its environment (every secret) to the file its
// first argument names; the system's hostname.exe must run instead.
TEST_F(RunOnWindowsLaunch, AProgramPlantedInTheCurrentDirectoryOrBesideTheProgramNeverStarts) {
  // The file appears only if the planted copy ran. The status 5 asked of it is the second sign, as
  // the copy would exit with that number.
  const std::string leaked = root / "leaked";
  std::filesystem::copy_file(childProbe, work + "/hostname.exe");
  const Outcome here = run(runArgs({"hostname", e2e::shownPath(leaked), "5"}));
  EXPECT_FALSE(std::filesystem::exists(leaked)) << here.out << here.err;
  EXPECT_NE(here.code, 5);

  // The second half runs a copy of brindlekeep.exe from a directory that also holds a planted
  // hostname.exe. The one in the current directory is still there, so both places are tried at
  // once.
  const std::string app = root / "app";
  std::filesystem::create_directories(app);
  std::filesystem::copy_file(e2e::testVariable("BK_E2E_WINDOWS_EXE"), app + "/brindlekeep.exe");
  std::filesystem::copy_file(childProbe, app + "/hostname.exe");
  std::vector<std::string> command = e2e::brindlekeepCommand();
  // The program's path is the last element of the command, so replacing it keeps whatever launches
  // it in front.
  command.back() = app + "/brindlekeep.exe";
  const std::vector<std::string> args = runArgs({"hostname", e2e::shownPath(leaked), "5"});
  command.insert(command.end(), args.begin(), args.end());
  // run() would start the usual brindlekeep.exe, so the copy is started directly, with the
  // fixture's environment and working directory.
  const Outcome beside =
      e2e::runProgram(command.front(), {command.begin() + 1, command.end()}, env, "", work);
  EXPECT_FALSE(std::filesystem::exists(leaked)) << beside.out << beside.err;
  EXPECT_NE(beside.code, 5);
}

// The bare name fails with 127 and a hint, and following the hint starts the very same file.
TEST_F(RunOnWindowsLaunch, AProgramOnlyInTheCurrentDirectoryIsNamedInTheError) {
  std::filesystem::copy_file(childProbe, work + "/planted.exe");
  const Outcome o = run(runArgs({"planted"}));
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            std::string(kUnsealed) +
                "brindlekeep: can't start \"planted\": file not found along PATH; the current directory's "
                "planted.exe runs only when named with its path: .\\planted.exe\n");
  EXPECT_EQ(o.code, 127);

  // child_probe.exe writes its environment to the first argument, prints "out" and exits with the
  // second, so "out" and 4 prove that it ran.
  const Outcome named = run(runArgs({".\\planted.exe", e2e::shownPath(root / "env"), "4"}));
  EXPECT_EQ(named.out, "out\n");
  EXPECT_EQ(named.code, 4);
}

}  // namespace
}  // namespace bk
