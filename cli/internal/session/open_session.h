// Opening the session of a signed-in user from the credentials saved on this device.
#pragma once

#include "errors/errors.h"
#include "session/session.h"

namespace bk::session {

// Purely local: reads the saved credentials and the environment, checks them, unlocks the keys
// and prepares the client. Errors are returned for the dispatcher to report.
Result<Session> openSession();

}  // namespace bk::session
