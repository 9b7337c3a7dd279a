/*
 * Turns a command's outcome into an exit code and at most one message, sanitized because error
 * text may carry terminal control characters.
 */
#include "frontend/report.h"

#include "errors/exit_error.h"
#include "text/sanitize.h"

namespace bk::frontend {

int report(const Status& outcome, std::ostream& err) {
  if (outcome) return 0;
  const ExitError* exit = outcome.error().as<ExitError>();
  if (exit && exit->message == Message::hidden) return exit->code;
  err << "brindlekeep: " << text::sanitize(outcome.error().message(), text::LineBreaks::keep) << "\n";
  err.flush();
  return exit ? exit->code : 1;
}

}  // namespace bk::frontend
