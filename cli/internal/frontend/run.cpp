#include "frontend/run.h"

#include "cmdline/args.h"
#include "frontend/dispatch.h"
#include "frontend/help.h"
#include "frontend/report.h"
#include "selfupdate/check.h"

namespace bk::frontend {

int run(std::span<const std::string> arguments, std::istream& in, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) {
    out << helpText();
    out.flush();
    return 0;
  }
  const std::string& command = arguments.front();
  Result<cmdline::Args> args = cmdline::parse(arguments.subspan(1));
  if (!args) return report(args.error(), err);

  const selfupdate::Finisher finish = selfupdate::startUpdateCheck(command, *args, err);
  const int code = report(dispatch(command, *args, {in, out, err}), err);
  out.flush();
  finish();
  return code;
}

}  // namespace bk::frontend
