// Checks of the command line made before anything is read or sent: a flag the command will not
// read (an ignored `--output` would print a secret that was meant for a file), and a program
// given to `run` without the "--" before it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "frontend/command_table.h"

namespace bk::frontend {

// Fails when `args` holds a flag that `command` (typed as `typed`) does not read. The flags that
// name a machine token's server (--token, --server, --insecure) are read by the reading commands
// only when a token is in use.
Status checkFlagsRead(const Command& command, std::string_view typed, const cmdline::Args& args,
                      bool tokenInUse);

// Fails, showing the command line to type, when the arguments after `run` hold a program and no
// "--" (`run npm start`, `run sh -c 'echo hi'`).
Status checkProgramSeparator(std::span<const std::string> arguments);

}  // namespace bk::frontend
