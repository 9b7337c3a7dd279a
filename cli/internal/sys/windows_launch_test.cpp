// The Windows program lookup and command lines, as text: run on every platform. What cmd.exe
// and the C runtime make of these lines is shown under wine by cli/e2e/run_windows_test.cpp.
#include "sys/windows_launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "errors/exit_error.h"
#include "text/ascii.h"

namespace bk::sys::windows {
namespace {

// File names compare without regard to case, as on Windows.
struct Machine {
  // First member, so `Machine m{files}` sets it alone and leaves `places` at its defaults.
  std::set<std::string> files;
  // The entries cover the cases of the PATH split: an absolute folder, two relative ones that are
  // skipped, a quoted one whose quotes are removed, and one ending in a backslash, to which no
  // second one is added.
  SearchPlaces places{.path = R"(C:\Windows\System32;.;bin;"C:\Program Files\nodejs";D:\tools\)",
                      .pathext = ".COM;.EXE;.BAT;.CMD",
                      .currentDirectory = R"(C:\repo)",
                      .systemDirectory = R"(C:\Windows\System32)"};
  // The returned function holds a pointer to this Machine, which must outlive it.
  IsFile isFile() const {
    return [this](const std::string& p) {
      return std::any_of(files.begin(), files.end(),
                         [&p](const std::string& f) { return text::lowerAscii(f) == text::lowerAscii(p); });
    };
  }
};

// -1 stands for an error with no exit code attached, so the comparison fails instead of reading
// through a null pointer.
int exitCodeOf(const Error& e) { return e.as<ExitError>() == nullptr ? -1 : e.as<ExitError>()->code; }

// An expected path is the candidate findProgram built, not the spelling in `files`: "npm" gives
// npm.COM, npm.EXE, npm.BAT and npm.CMD, and the last matches npm.cmd on disk, so the result ends
// in .CMD. The bare file npm is never tried, because the name has no extension. "script.py" only
// yields names such as script.py.COM along PATH, while ".\tool.bin" holds a separator and so is
// tried as it stands.
TEST(WindowsLaunch, ABareNameIsFoundAlongPathOnlyInPathAndPathextOrder) {
  const struct {
    const char* name;
    std::set<std::string> files;
    const char* found;  // nullptr: not found
  } cases[] = {
      {"npm",
       {R"(C:\Program Files\nodejs\npm.cmd)", R"(C:\Program Files\nodejs\npm)"},
       R"(C:\Program Files\nodejs\npm.CMD)"},
      // PATH's order before PATHEXT's: D:\tools comes after C:\Program Files\nodejs.
      {"npm",
       {R"(D:\tools\npm.exe)", R"(C:\Program Files\nodejs\npm.cmd)"},
       R"(C:\Program Files\nodejs\npm.CMD)"},
      // PATHEXT's order in one folder.
      {"tool", {R"(D:\tools\tool.cmd)", R"(D:\tools\tool.EXE)"}, R"(D:\tools\tool.EXE)"},
      // A name with an extension of PATHEXT is tried as given first; other extensions are not.
      {"npm.cmd", {R"(C:\Program Files\nodejs\npm.cmd)"}, R"(C:\Program Files\nodejs\npm.cmd)"},
      {"Tool.EXE", {R"(D:\tools\Tool.EXE)"}, R"(D:\tools\Tool.EXE)"},
      {"script.py", {R"(D:\tools\script.py)"}, nullptr},
      // Never the current directory, nor PATH's relative entries (`.`, `bin`).
      {"hostname",
       {R"(C:\repo\hostname.exe)", R"(C:\Windows\System32\hostname.exe)"},
       R"(C:\Windows\System32\hostname.EXE)"},
      {"tool", {R"(.\tool.exe)", R"(bin\tool.exe)", R"(C:\repo\bin\tool.exe)"}, nullptr},
      // A path is taken as given, with PATHEXT's extensions after it.
      {R"(.\tool)", {R"(.\tool.exe)"}, R"(.\tool.EXE)"},
      {R"(.\tool.bin)", {R"(.\tool.bin)"}, R"(.\tool.bin)"},
      {R"(C:\x\y.cmd)", {R"(C:\x\y.cmd)"}, R"(C:\x\y.cmd)"},
      {"sub/tool", {"sub/tool.com"}, "sub/tool.COM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m{c.files};
    const Result<std::string> found = findProgram(c.name, m.places, m.isFile());
    if (c.found == nullptr) {
      // An ASSERT leaves the whole test, so error() is not read from a result that succeeded.
      ASSERT_FALSE(found);
      EXPECT_EQ(exitCodeOf(found.error()), 127);
    } else {
      ASSERT_TRUE(found) << found.error().message();
      EXPECT_EQ(*found, c.found);
    }
  }
}

// With an empty PATHEXT the default list applies, so "tool" reaches tool.BAT as its third
// candidate, and the copy in C:\repo is named in the message. "tool." and "tool " are turned away
// before any file is tested. For "C:\x\tool" only tool.EXE is tried, and a name with a directory
// never gets as far as the current directory's hint.
TEST(WindowsLaunch, ANameThatIsNotFoundSaysWhyAndNamesTheCurrentDirectorysCopy) {
  const struct {
    const char* name;
    std::set<std::string> files;
    std::string_view pathext;
    const char* message;
  } cases[] = {
      {"nothing", {}, ".EXE", "file not found"},
      {"tool",
       {R"(C:\repo\tool.bat)"},
       "",
       R"(file not found along PATH; the current directory's tool.BAT runs only when named with its path: .\tool.BAT)"},
      {"tool.",
       {R"(D:\tools\tool)"},
       ".EXE",
       "a program's name cannot end in a dot or a space (Windows would open another file)"},
      {"tool ",
       {R"(D:\tools\tool)"},
       ".EXE",
       "a program's name cannot end in a dot or a space (Windows would open another file)"},
      {R"(C:\x\tool)", {R"(C:\x\tool.cmd)"}, ".EXE", "file not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m{c.files};
    // Replaces the default list for this row; an empty value is passed on as empty.
    m.places.pathext = c.pathext;
    const Result<std::string> found = findProgram(c.name, m.places, m.isFile());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message(), c.message);
    EXPECT_EQ(exitCodeOf(found.error()), 127);
  }
}

TEST(WindowsLaunch, ScriptsRunThroughSystemCmdWithEveryArgumentEscapedForIt) {
  Machine m{{R"(D:\tools\show.CMD)", R"(D:\tools\probe.exe)"}};
  // The first element only names the script, and the found path takes its place in the line. The
  // rest each try one quoting rule: an empty argument needs quotes to exist at all, a final
  // backslash forces quotes and is doubled, and one inside a word stays bare and single.
  const std::vector<std::string> script = {"show",
                                           "plain",
                                           "",
                                           "a&b",
                                           "a|b",
                                           "<in>",
                                           "x^y",
                                           "!x!",
                                           "two words",
                                           "tab\there",
                                           "ends\\",
                                           "a\\b",
                                           "say \"hi\"",
                                           "\\\"",
                                           "\"&echo INJECTED",
                                           "\xc3\xa9t\xc3\xa9",
                                           "#$*+-./:?@_"};
  const Result<Launch> viaCmd = planLaunch(script, m.places, m.isFile());
  ASSERT_TRUE(viaCmd) << viaCmd.error().message();
  EXPECT_EQ(viaCmd->application, R"(C:\Windows\System32\cmd.exe)");
  // In `say "hi"` each inner quote is doubled and the closing one follows, giving three at the
  // end. For a backslash and a quote, the backslash becomes two and the quote two, then the
  // argument closes. The accented word is quoted because its bytes are not among those passed
  // bare. The very last quote pairs with the one before the script's path, the outer pair that /s
  // removes.
  EXPECT_EQ(viaCmd->commandLine,
            R"(cmd.exe /d /e:ON /v:OFF /s /c ""D:\tools\show.CMD" plain "" "a&b" "a|b" "<in>" "x^y" "!x!" )"
            R"("two words" "tab	here" "ends\\" a\b "say ""hi""" "\\""" """&echo INJECTED" ")"
            "\xc3\xa9t\xc3\xa9"
            R"(" #$*+-./:?@_")");

  // A program gets the C runtime's quoting, its name as it was given.
  const std::vector<std::string> program = {"probe", "a&b", "", "say \"hi\"", "ends\\", "a\\b", "\\\"x"};
  const Result<Launch> direct = planLaunch(program, m.places, m.isFile());
  ASSERT_TRUE(direct) << direct.error().message();
  EXPECT_EQ(direct->application, R"(D:\tools\probe.EXE)");
  // Here only blanks, quotes and emptiness call for quoting, so a&b and the final backslash of
  // `ends\` stay as they are. In the last argument one backslash precedes a quote, which makes 1 *
  // 2 + 1 = 3 backslashes before it.
  EXPECT_EQ(direct->commandLine, R"(probe a&b "" "say \"hi\"" ends\ a\b "\\\"x")");
}

TEST(WindowsLaunch, WhatCmdCannotPassOnExactlyIsRefusedNamingIt) {
  const std::string useCmd = "; to run a command line through cmd.exe, use cmd /c";
  const struct {
    const char* script;
    // A std::string, since the NUL row needs an explicit length of 3 to keep what follows the NUL.
    std::string arg;
    std::string message;
  } cases[] = {
      {R"(C:\s\show.cmd)", "%API_KEY%",
       R"(cmd.exe cannot pass the argument "%API_KEY%" on exactly (it holds a %))"},
      {R"(C:\s\show.cmd)", "100%", R"(cmd.exe cannot pass the argument "100%" on exactly (it holds a %))"},
      {R"(C:\s\show.cmd)", "a\nb",
       R"(cmd.exe cannot pass the argument "a\nb" on exactly (it holds a line break))"},
      {R"(C:\s\show.cmd)", "a\rb",
       R"(cmd.exe cannot pass the argument "a\rb" on exactly (it holds a line break))"},
      {R"(C:\s\show.cmd)", std::string("a\0b", 3),
       R"(cmd.exe cannot pass the argument "a\x00b" on exactly (it holds a NUL))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    // The acceptable "ok" comes first, so the refusal must name the second argument, and one bad
    // argument refuses the whole line.
    const std::vector<std::string> args = {"ok", c.arg};
    const Result<std::string> line = cmdCommandLine(c.script, args);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().message(), c.message + useCmd);
    EXPECT_EQ(exitCodeOf(line.error()), 126);
  }
  // Each path breaks one rule: a %, a ^, a quote, a tab as the control character, then a final
  // backslash, dot and space. With no arguments passed, the refusal can only come from the
  // script's path.
  for (const char* script :
       {R"(C:\100%\show.cmd)", R"(C:\a^b\show.cmd)", "C:\\a\"b\\show.cmd", "C:\\a\tb\\x.bat",
        R"(C:\s\show.cmd\)", R"(C:\s\show.cmd.)", R"(C:\s\show.cmd )"}) {
    SCOPED_TRACE(script);
    const Result<std::string> line = cmdCommandLine(script, {});
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().message(),
              "cmd.exe cannot run a script whose path holds \", %, ^ or a control character, or ends in \\, "
              "a dot or "
              "a space" +
                  useCmd);
    EXPECT_EQ(exitCodeOf(line.error()), 126);
  }
  // A % is fine for a program: only cmd.exe expands it.
  Machine m{{R"(D:\tools\probe.exe)"}};
  // The same argument is refused above for a script; probe.exe is no batch script, so planLaunch
  // never calls cmdCommandLine.
  const std::vector<std::string> program = {"probe", "%API_KEY%"};
  ASSERT_TRUE(planLaunch(program, m.places, m.isFile()));
}

}  // namespace
}  // namespace bk::sys::windows
