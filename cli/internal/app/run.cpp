/*
 * Takes the arguments through parsing and dispatch to an exit code, with the update check wrapped
 * around the command.
 */
#include "app/run.h"

#include "app/args.h"
#include "app/dispatch.h"
#include "app/help.h"
#include "app/report.h"
#include "app/update_check.h"

namespace bk::app {

int Run(std::span<const std::string> arguments, std::istream& in, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) {
    out << helpText();
    out.flush();
    return 0;
  }
  const std::string& command = arguments.front();
  Result<Args> args = parse(arguments.subspan(1));
  // A parse failure returns before the check starts, so no finisher is owed.
  if (!args) return report(args.error(), err);

  const Finisher finish = startUpdateCheck(command, *args, err);
  const int code = report(dispatch(command, *args, {in, out, err}), err);
  // Flushed first, so the command's output precedes whatever the finisher does.
  out.flush();
  finish();
  return code;
}

}  // namespace bk::app
