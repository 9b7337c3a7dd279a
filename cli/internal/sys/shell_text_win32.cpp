/*
 * Builds the command lines and words shown to Windows users, and tells cmd's internal commands
 * from programs. The user may be in either shell, so setting a variable is spelled for both. The
 * functions share no state and run nothing.
 */
#include <algorithm>
#include <iterator>

#include "sys/shell_text.h"
#include "text/ascii.h"

namespace bk::sys {

std::string_view defaultConfigDirShown() { return "%AppData%\\brindlekeep"; }

std::string withVariableSet(std::string_view name, std::string_view value, std::string_view command) {
  const std::string n(name), v(value), c(command);
  return "  In cmd:\n    set " + n + "=" + v + "\n    " + c + "\n  In PowerShell:\n    $env:" + n + " = '" +
         v + "'\n    " + c + "\n";
}

std::string shellWord(std::string_view argument) {
  // The backslash is plain here, so C:\a\b stays bare, while % isn't, unlike on POSIX. An empty
  // argument is shown as "" so that it still counts as a word.
  const bool plain = !argument.empty() && argument.find_first_not_of(
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789_./:=@+,-\\") == std::string_view::npos;
  if (plain) return std::string(argument);
  // The program's own reading of its command line: \" is a quote inside the quotes.
  std::string out = "\"";
  // For example, say "hi" comes out as "say \"hi\"".
  for (char ch : argument) out += ch == '"' ? std::string("\\\"") : std::string(1, ch);
  return out + "\"";
}

bool isShellBuiltin(std::string_view program) {
  // cmd's internal commands: there is no echo.exe or set.exe to start.
  static constexpr std::string_view kBuiltins[] = {
      "assoc", "break", "call",   "cd",       "chdir", "cls",      "color", "copy",   "date",
      "del",   "dir",   "echo",   "endlocal", "erase", "for",      "ftype", "goto",   "if",
      "md",    "mkdir", "mklink", "move",     "path",  "pause",    "popd",  "prompt", "pushd",
      "rd",    "ren",   "rename", "rmdir",    "set",   "setlocal", "shift", "start",  "time",
      "title", "type",  "ver",    "verify",   "vol"};
  // Lower-cased first because cmd ignores case: ECHO matches echo. The whole name has to match, so
  // echo.exe does not.
  return std::ranges::find(kBuiltins, text::lowerAscii(program)) != std::end(kBuiltins);
}

}  // namespace bk::sys
