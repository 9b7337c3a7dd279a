// One invocation: parse, start the update check, dispatch, report, finish the check.
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>

namespace bk::frontend {

// `arguments` are the command line without the program name. Returns the exit code.
int run(std::span<const std::string> arguments, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace bk::frontend
