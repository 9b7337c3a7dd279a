// Where a command's notices go (which environment it used, what it wrote): `to` (standard error,
// or standard output for the line that says what was written), or nowhere with --quiet. Errors
// and warnings never go through it.
#pragma once

#include <ostream>

#include "cmdline/args.h"

namespace bk::commands {

std::ostream& noticesTo(const cmdline::Args& args, std::ostream& to);

}  // namespace bk::commands
