// Where a command's failure becomes a line on standard error and an exit code.
#pragma once

#include <ostream>

#include "errors/errors.h"

namespace bk::frontend {

// 0 for success. An exit error anywhere in the chain gives its code and, unless it asks for its
// message, prints nothing. Otherwise "brindlekeep: " and the message made terminal-safe (line ends
// kept) on `err`, and 1 or the exit error's code.
int report(const Status& outcome, std::ostream& err);

}  // namespace bk::frontend
