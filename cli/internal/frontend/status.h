// `status`: what applies in this directory, in one aligned block.
#pragma once

#include <ostream>

#include "cmdline/args.h"
#include "errors/errors.h"

namespace bk::frontend {

// Who is signed in and on which server, or which machine token is in use and for which project;
// the link file that applies here and the project and environment it names, by name when the
// server can say; which of the variables that change all this are set; with --json, as one JSON
// object. Runs signed in, with a token or signed out, and prints no secret and no token: what it
// cannot find out it says. Fails, after printing, when no command could run: no usable sign-in or
// token, or a token that opens no environment.
Status status(const cmdline::Args& args, std::ostream& out);

}  // namespace bk::frontend
