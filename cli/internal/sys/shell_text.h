// What help and hints say differently on each platform: how its shell quotes a word, sets a
// variable and names the configuration folder, and which of its commands are no programs.
#pragma once

#include <string>
#include <string_view>

namespace bk::sys {

// Where the configuration folder is by default, as a user of this platform writes it:
// "~/.config/brindlekeep", or "%AppData%\brindlekeep" on Windows.
std::string_view defaultConfigDirShown();

// Help lines that set the variable `name` to `value` and then run `command`: one command line,
// indented by four blanks, for a POSIX shell; on Windows a pair each for cmd and PowerShell,
// under a line naming the shell.
std::string withVariableSet(std::string_view name, std::string_view value, std::string_view command);

// `argument` as this platform's shell needs it typed in a command line shown to the user: as it
// is when it is plain, otherwise in POSIX single quotes, or in double quotes on Windows.
std::string shellWord(std::string_view argument);

// Whether `program` names a command built into the platform's shell rather than a program file,
// as cmd's `echo`, `set` and `dir` are; never on POSIX, where those are programs too.
bool isShellBuiltin(std::string_view program);

}  // namespace bk::sys
