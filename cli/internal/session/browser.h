// Starting the user's browser on a sign-in link without waiting for it.
#pragma once

#include <string_view>

#include "errors/errors.h"

namespace bk::session {

// Starts $BROWSER (when set and not empty) or xdg-open with the link as its one argument: no
// shell, standard streams on /dev/null, in a session of its own, and never waited for. The
// credential variables of this program are left out of its environment. Success means only that
// the opener process was started.
Status openBrowser(std::string_view link);

}  // namespace bk::session
