// `whoami`: who the session acts as, on one line.
#pragma once

#include <ostream>

#include "errors/errors.h"
#include "session/session.h"

namespace bk::frontend {

Status whoami(const session::Session& session, std::ostream& out);

}  // namespace bk::frontend
