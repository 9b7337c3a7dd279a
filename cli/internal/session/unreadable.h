// The warning about stored secrets that could not be decrypted during this invocation.
#pragma once

#include <ostream>

#include "session/session.h"

namespace bk::session {

// Prints the warning for the session's Unreadable ids, if any, and empties the list.
void warnUnreadable(Session& session, std::ostream& err);

}  // namespace bk::session
