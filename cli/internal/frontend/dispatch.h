// Choosing what runs for a command name: the commands that need no session, the machine-token
// gate and opening the one session of the invocation, all read from the command table.
#pragma once

#include <string>
#include <string_view>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "frontend/command_table.h"
#include "session/session.h"

namespace bk::frontend {

// The commands a signed-in user may run, and those of them a machine token may run.
bool isSignedInCommand(std::string_view command);
bool isTokenCommand(std::string_view command);

// The two ways to open a session; tests substitute their own.
struct SessionOpeners {
  Result<session::Session> (*signedIn)();
  Result<session::Session> (*machine)(const std::string& token, const cmdline::Args& args);
  // For the commands that read a saved copy (--fallback); `machine` when null.
  Result<session::Session> (*machineWithCopy)(const std::string& token, const cmdline::Args& args) = nullptr;
};

// Runs one command. Returns its failure, unprinted.
Status dispatch(std::string_view command, const cmdline::Args& args, const Streams& io);
Status dispatchWith(const SessionOpeners& open, std::string_view command, const cmdline::Args& args,
                    const Streams& io);

}  // namespace bk::frontend
