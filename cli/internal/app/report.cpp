/*
 * Turns a command's outcome into the exit code, printing the failures that carry no code of their
 * own.
 */
#include "app/report.h"

#include "app/exit_error.h"
#include "app/sanitize.h"

namespace bk::app {

int report(const Status& outcome, std::ostream& err) {
  if (outcome) return 0;
  // Tested before printing: a child that exited with 3 yields 3 and no message.
  if (const exitError* exit = outcome.error().As<exitError>()) return exit->code;
  err << "brindlekeep: " << sanitize(outcome.error().message(), true) << "\n";
  err.flush();
  return 1;
}

}  // namespace bk::app
