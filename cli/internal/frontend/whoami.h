// `whoami`: who the session acts as, on one line.
#pragma once

#include <ostream>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "session/session.h"

namespace bk::frontend {

// With --json, the same as one JSON object.
Status whoami(const session::Session& session, const cmdline::Args& args, std::ostream& out);

}  // namespace bk::frontend
