// One invocation: parse, start the update check, dispatch, report, finish the check.
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "sys/handover.h"

namespace bk::frontend {

// `arguments` are the command line without the program name. Returns the exit code.
int run(std::span<const std::string> arguments, std::istream& in, std::ostream& out, std::ostream& err);

// The fresh start of this program that `run` handed its child over to: supervises the child.
// Returns the exit code.
int superviseHandedOver(Result<sys::Handover> handover, std::ostream& err);

}  // namespace bk::frontend
