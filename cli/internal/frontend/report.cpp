#include "frontend/report.h"

#include "errors/exit_error.h"
#include "text/sanitize.h"

namespace bk::frontend {

int report(const Status& outcome, std::ostream& err) {
  if (outcome) return 0;
  if (const ExitError* exit = outcome.error().as<ExitError>()) return exit->code;
  err << "brindlekeep: " << text::sanitize(outcome.error().message(), text::LineBreaks::keep) << "\n";
  err.flush();
  return 1;
}

}  // namespace bk::frontend
