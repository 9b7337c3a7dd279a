// How `run` turns a program name and its arguments into what CreateProcessW is given on Windows:
// the program found along PATH as the shells find it, but never in the current directory or
// beside this program (where a cloned repository or a download folder could plant one), and the
// command line its runtime splits back into exactly the arguments. `.cmd` and `.bat` scripts run
// through cmd.exe, whose parser reads the line by rules of its own: their arguments are escaped
// for it, or refused where no escaping is exact.
//
// Pure text and a file test handed in, so that the rules are tested on every platform; the
// Windows glue is in process_win32.cpp.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::sys::windows {

// What the lookup reads of this process and its machine (UTF-8).
struct SearchPlaces {
  std::string_view path;              // PATH
  std::string_view pathext;           // PATHEXT; the Windows default when empty
  std::string_view currentDirectory;  // never searched; named in the not-found error
  std::string_view systemDirectory;   // where cmd.exe is (GetSystemDirectoryW)
};

// Whether a path names an existing file that is not a directory.
using IsFile = std::function<bool(const std::string& path)>;

// What CreateProcessW is given: the program by its full path, and the command line.
struct Launch {
  std::string application;
  std::string commandLine;
};

// The file argv[0] names: with a directory (`\`, `/` or a drive) as given, else the first match
// along PATH; a name whose extension is in PATHEXT is tried as it is, then with each extension of
// PATHEXT in order. Fails, with the exit code 127 attached, when nothing is found or the name ends
// in a dot or a space (Windows would open another file).
Result<std::string> findProgram(std::string_view name, const SearchPlaces& places, const IsFile& isFile);

// Whether `path` is a script cmd.exe runs (`.cmd` or `.bat`, in any letter case).
bool isBatchScript(std::string_view path);

// `argv` as one command line that the C runtime's parser (and CommandLineToArgvW) splits back
// into exactly these arguments.
std::string cRuntimeCommandLine(std::span<const std::string> argv);

// The command line of System32's cmd.exe that runs `script` with `args`, each reaching the script
// (and a C-runtime program it hands `%*` to) exactly. Fails, with the exit code 126 attached, for
// what cmd.exe cannot pass on exactly: an argument holding %, CR, LF or NUL, or a script path
// holding ", %, ^ or a control character or ending in \, a dot or a space.
Result<std::string> cmdCommandLine(std::string_view script, std::span<const std::string> args);

// The whole plan for `argv`: the program found, and a C-runtime command line, or cmd.exe's.
Result<Launch> planLaunch(std::span<const std::string> argv, const SearchPlaces& places,
                          const IsFile& isFile);

}  // namespace bk::sys::windows
