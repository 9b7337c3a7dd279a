#include "frontend/run.h"

#include <cerrno>

#include "cmdline/args.h"
#include "commands/commands.h"
#include "frontend/dispatch.h"
#include "frontend/flag_check.h"
#include "frontend/help.h"
#include "frontend/report.h"
#include "selfupdate/check.h"
#include "session/machine.h"
#include "sys/errno_error.h"

namespace bk::frontend {
namespace {

// Results that did not all reach standard output fail the command: `export > .env && deploy`
// must not go on with a short file. A reader that went away (`| head`) ends it quietly. The
// reason is errno as the failed write left it: writing its results is the last thing a command
// does.
int outputChecked(int code, std::ostream& out, std::ostream& err) {
  out.flush();
  const int reason = out ? 0 : errno;
  if (out || reason == EPIPE || code != 0) return code;
  return report(Error("could not write the output" + (reason == 0 ? "" : ": " + sys::errnoText(reason))),
                err);
}

}  // namespace

int run(std::span<const std::string> arguments, std::istream& in, std::ostream& out, std::ostream& err) {
  // "/?" is how Windows programs are asked for their help.
  if (arguments.empty() || (arguments.size() == 1 && arguments.front() == "/?")) {
    out << helpText(helpWidth());
    return outputChecked(0, out, err);
  }
  // Nothing is read, started or sent until the command and every flag are known.
  const std::string& command = arguments.front();
  const Command* entry = findCommand(command);
  if (entry == nullptr) return report(unknownCommand(command), err);
  // A program given to `run` without "--" is said so, whether it parses as flags or not.
  const auto separated = [&] {
    return entry->name == "run" ? checkProgramSeparator(arguments.subspan(1)) : ok();
  };
  Result<cmdline::Args> args = cmdline::parse(arguments.subspan(1), knownFlags(), command);
  if (!args) {
    if (Status s = separated(); !s) return report(s, err);
    return report(args.error(), err);
  }
  if (cmdline::flagOn(*args, "help")) {
    out << commandHelp(*entry, helpWidth());
    return outputChecked(0, out, err);
  }
  if (Status s = separated(); !s) return report(s, err);
  // `help` shows help whatever follows it.
  if (entry->name != "help") {
    const bool tokenInUse = entry->access == Access::signedInOrToken && !session::tokenFrom(*args).empty();
    if (Status read = checkFlagsRead(*entry, command, *args, tokenInUse); !read) return report(read, err);
  }

  const selfupdate::Finisher finish = selfupdate::startUpdateCheck(command, *args, err);
  const int code = outputChecked(report(dispatch(command, *args, {in, out, err}), err), out, err);
  finish();
  return code;
}

int superviseHandedOver(Result<sys::Handover> handover, std::ostream& err) {
  if (!handover) return report(handover.error(), err);
  return report(commands::superviseChild(handover->argv, handover->environment), err);
}

}  // namespace bk::frontend
