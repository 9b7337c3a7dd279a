// Where a command's notices go (which environment it used, what it wrote): standard error, or
// nowhere with --quiet. Errors and warnings never go through it.
#pragma once

#include <ostream>

#include "cmdline/args.h"

namespace bk::commands {

std::ostream& noticesTo(const cmdline::Args& args, std::ostream& err);

}  // namespace bk::commands
