// Refusing a flag the command will not read, before anything is read or sent: an ignored
// `--output` would print a secret that was meant for a file.
#pragma once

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

}  // namespace bk::frontend
