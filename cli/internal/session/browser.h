// Starting the user's browser on a sign-in link without waiting for it.
#pragma once

#include <string_view>

#include "errors/errors.h"

namespace bk::session {

// Starts the platform's URL opener on the link (see sys::openInBrowser): no shell, and never
// waited for. The credential variables of this program are left out of its environment. Success
// means only that the opener process was started.
Status openBrowser(std::string_view link);

}  // namespace bk::session
