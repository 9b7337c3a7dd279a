/*
 * Spells commands and words for a POSIX shell; the functions share no state and only build text.
 */
#include "sys/shell_text.h"

namespace bk::sys {

std::string_view defaultConfigDirShown() { return "~/.config/brindlekeep"; }

std::string withVariableSet(std::string_view name, std::string_view value, std::string_view command) {
  return "    " + std::string(name) + "=" + std::string(value) + " " + std::string(command) + "\n";
}

std::string shellWord(std::string_view argument) {
  // An empty argument isn't plain: left bare, it would vanish from the command line.
  const bool plain = !argument.empty() && argument.find_first_not_of(
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789_./:=@%+,-") == std::string_view::npos;
  if (plain) return std::string(argument);
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and reopens them:
  // it's becomes 'it'\''s'.
  for (char ch : argument) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

bool isShellBuiltin(std::string_view) { return false; }

}  // namespace bk::sys
