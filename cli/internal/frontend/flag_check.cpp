#include "frontend/flag_check.h"

#include <algorithm>
#include <string>

namespace bk::frontend {
namespace {

bool tokenSessionFlag(std::string_view name) {
  return name == "token" || name == "server" || name == "insecure";
}

}  // namespace

Status checkFlagsRead(const Command& command, std::string_view typed, const cmdline::Args& args,
                      bool tokenInUse) {
  const bool tokenFlagsRead = command.access != Access::signedInOrToken || tokenInUse;
  std::vector<std::string_view> read;
  for (std::string_view name : command.flags) {
    if (!name.empty() && (tokenFlagsRead || !tokenSessionFlag(name))) read.push_back(name);
  }
  const std::string help = ": run `brindlekeep " + std::string(typed) + " --help`";
  for (const auto& [name, value] : args.flags) {
    if (name == "help" || std::find(read.begin(), read.end(), name) != read.end()) continue;
    if (tokenSessionFlag(name) && std::find(command.flags.begin(), command.flags.end(), name) != command.flags.end()) {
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

}  // namespace bk::frontend
