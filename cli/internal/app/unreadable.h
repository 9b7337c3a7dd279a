// The warning about stored secrets that could not be decrypted during this invocation.
#pragma once

#include <ostream>

#include "app/session.h"

namespace bk::app {

// Prints the warning for the session's Unreadable ids, if any, and empties the list.
void warnUnreadable(Session& session, std::ostream& err);

}  // namespace bk::app
