/*
 * Refuses command lines whose words would be ignored or misread, before the command runs.
 * checkFlagsRead compares the parsed flags with the command's table entry, while
 * checkProgramSeparator walks the raw words, because it depends on where "--" stands. Both return
 * ok or an error that says what to type.
 */
#include "frontend/flag_check.h"

#include <algorithm>
#include <optional>
#include <string>

#include "sys/shell_text.h"

namespace bk::frontend {
namespace {

bool tokenSessionFlag(std::string_view name) {
  return name == "token" || name == "server" || name == "insecure";
}

}  // namespace

Status checkFlagsRead(const Command& command, std::string_view typed, const cmdline::Args& args,
                      bool tokenInUse) {
  // Only commands open to both kinds of session depend on a token here: `login` reads --server
  // without one.
  const bool tokenFlagsRead = command.access != Access::signedInOrToken || tokenInUse;
  std::vector<std::string_view> read;
  for (std::string_view name : command.flags) {
    if (!name.empty() && (tokenFlagsRead || !tokenSessionFlag(name))) read.push_back(name);
  }
  const std::string help = ": run `brindlekeep " + std::string(typed) + " --help`";
  // Returns at the first unread flag, so one message names one flag.
  for (const auto& [name, value] : args.flags) {
    if (name == "help" || std::find(read.begin(), read.end(), name) != read.end()) continue;
    // Reached when the command lists the flag but no token is in use.
    if (tokenSessionFlag(name) &&
        std::find(command.flags.begin(), command.flags.end(), name) != command.flags.end()) {
      return Error(std::string(typed) + " reads --" + name +
                   " only with a machine token (BRINDLEKEEP_TOKEN or --token)" + help);
    }
    std::string message = std::string(typed) + " does not take --" + name;
    if (!read.empty()) {
      message += " (it reads ";
      for (size_t i = 0; i < read.size(); ++i) message += (i ? ", --" : "--") + std::string(read[i]);
      message += ")";
    }
    return Error(message + help);
  }
  return ok();
}

Status checkProgramSeparator(std::span<const std::string> arguments) {
  std::optional<size_t> program;  // the first argument that is neither a flag nor a flag's value
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") return ok();  // words before it are ignored, as always
    if (argument.starts_with("--")) {
      const size_t equals = argument.find('=');
      // For `--env=prod` the sign is at 5, so three characters from 2 give `env`.
      const Flag* flag =
          findFlag(std::string_view(argument).substr(2, equals == std::string::npos ? equals : equals - 2));
      // The next word is this flag's value, even if it is "--". With `=` the value is in the same
      // word.
      if (flag != nullptr && flag->spec.takes == cmdline::Takes::value && equals == std::string::npos) ++i;
    } else if ((!argument.starts_with("-") || argument == "-") && !program) {
      program = i;
    }
  }
  if (!program) return ok();
  std::string line = "brindlekeep run --";
  for (size_t j = *program; j < arguments.size(); ++j) line += " " + sys::shellWord(arguments[j]);
  return Error("put -- before the program: " + line);
}

}  // namespace bk::frontend
