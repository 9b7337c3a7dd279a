// What the program gets from the system it runs on: its arguments, environment, host name and
// configuration directory, all as UTF-8 whatever the platform's own encoding.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"

namespace bk::sys {

// Done first thing in main: keeps other users' debuggers and core files away from the keys
// (POSIX), and makes the standard streams carry bytes unchanged to a file or pipe and show their
// UTF-8 text on a console (Windows).
void setUpProcess();

// The program's arguments after its name. On Windows they come from the wide command line, since
// `argv` holds them in the ANSI code page.
std::vector<std::string> arguments(int argc, char** argv);

// The value of an environment variable; empty when it is not set.
std::string environmentValue(std::string_view name);

// Whether text written for people may use characters beyond ASCII. On POSIX, the character set of
// the first of LC_ALL, LC_CTYPE and LANG that is set and not empty, as the C library picks it,
// must be UTF-8; without any, the locale is "C", which is ASCII. On Windows the console is handed
// UTF-16, which shows every character.
bool textIsUtf8();

// This process's environment as "NAME=value" entries.
std::vector<std::string> environmentEntries();

// This machine's name; empty when it cannot be read.
std::string hostName();

// The directory per-user configuration belongs in: $XDG_CONFIG_HOME (when absolute) or
// $HOME/.config on POSIX, %AppData% on Windows.
Result<std::string> userConfigDir();

// The local calendar time of `t` with its offset from UTC in seconds (east positive); UTC when
// the time zone is unknown.
struct LocalTime {
  std::tm fields{};
  long utcOffset = 0;
};
LocalTime localTime(std::time_t t);

// The user's home directory as the environment names it; empty when it names none.
std::string homeDir();

}  // namespace bk::sys
