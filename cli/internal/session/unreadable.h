// The warnings of this invocation: what a command chose on the user's behalf, and stored secrets
// that could not be decrypted.
#pragma once

#include <ostream>

#include "session/session.h"

namespace bk::session {

// Prints the session's Warnings, then the warning for its Unreadable ids, if any, and empties both.
void sayWarnings(Session& session, std::ostream& err);

}  // namespace bk::session
