/*
 * Feeds report() a table of outcomes and compares both the exit code and the exact text written,
 * from success through wrapped errors to exit errors.
 */
#include "frontend/report.h"

#include <gtest/gtest.h>

#include <sstream>

#include "errors/exit_error.h"

namespace bk::frontend {
namespace {

TEST(Report, MessageLineAndExitCode) {
  // In the controls row the escape byte and the carriage return each become `?` and the tab a
  // space, while the row before it keeps its newline and indentation.
  const struct {
    const char* name;
    Status outcome;
    int code;
    std::string printed;
  } cases[] = {
      {"success", ok(), 0, ""},
      {"plain error", Error("something failed"), 1, "brindlekeep: something failed\n"},
      {"wrapped cause", Error::wrap("could not read x: ", Error("bad")), 1,
       "brindlekeep: could not read x: bad\n"},
      {"several lines kept", Error("first\n  second"), 1, "brindlekeep: first\n  second\n"},
      {"controls defused", Error("evil \x1b[2J\r\tname"), 1, "brindlekeep: evil ?[2J? name\n"},
      {"exit error", makeExitError(3), 3, ""},
      {"exit error deep in the chain", Error::wrap("a: ", Error::wrap("b: ", makeExitError(42))), 42, ""},
      {"exit code with its message", withExitCode(Error("can't start \"x\": no such file or directory"), 127),
       127, "brindlekeep: can't start \"x\": no such file or directory\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(report(c.outcome, err), c.code) << c.name;
    EXPECT_EQ(err.str(), c.printed) << c.name;
  }
  // An exit error does have a text of its own; the rows above show that report() leaves it
  // unprinted.
  EXPECT_EQ(makeExitError(7).message(), "exit 7");
}

}  // namespace
}  // namespace bk::frontend
