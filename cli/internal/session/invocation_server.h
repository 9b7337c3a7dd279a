// Which server the requests of one invocation go to, decided before any session is opened (the
// update check needs it to know whose credentials the Access service token is).
#pragma once

#include <string>
#include <string_view>

#include "cmdline/args.h"

namespace bk::session {

// --server when given; else, with a machine token, BRINDLEKEEP_SERVER or `defaultServer`; else
// the server of the saved sign-in; else BRINDLEKEEP_SERVER or `defaultServer`. The text is
// returned as written, unchecked.
std::string invocationServer(const cmdline::Args& args, std::string_view defaultServer);

}  // namespace bk::session
