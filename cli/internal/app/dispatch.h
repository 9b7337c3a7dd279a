// Choosing what runs for a command name: the commands that need no session, the machine-token
// gate, opening the one session of the invocation, and the handler table.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "app/args.h"
#include "app/session.h"
#include "errors/errors.h"

namespace bk::app {

struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// The 13 commands a signed-in user may run, and the 7 of them a machine token may run.
bool isSignedInCommand(std::string_view command);
bool isTokenCommand(std::string_view command);

// The two ways to open a session; tests substitute their own.
struct SessionOpeners {
  Result<Session> (*signedIn)();
  Result<Session> (*machine)(const std::string& token, const Args& args);
};

// Runs one command. Returns its failure, unprinted.
Status dispatch(std::string_view command, const Args& args, const Streams& io);
Status dispatchWith(const SessionOpeners& open, std::string_view command, const Args& args,
                    const Streams& io);

// Who this session acts as, one line.
Status whoami(const Session& session, std::ostream& out);

}  // namespace bk::app
