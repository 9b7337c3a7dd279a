// Every command of the program in one table: its names, who may run it, its handler and its line
// in the listing. Dispatch and the token gate are derived from it.
#pragma once

#include <array>
#include <istream>
#include <ostream>
#include <span>
#include <string_view>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "session/session.h"

namespace bk::frontend {

// The standard streams a command reads and writes.
struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// Who may run a command.
enum class Access {
  anyone,           // runs without a session, whatever token is set
  signedIn,         // needs the signed-in session; refused with a machine token
  signedInOrToken,  // runs in the signed-in session, or read-only with a machine token
};

using PlainHandler = Status (*)(const cmdline::Args&, const Streams&);
using SessionHandler = Status (*)(session::Session&, const cmdline::Args&, const Streams&);

// Where a command is listed in the general help.
enum class Section { hidden, account, projects, secrets };

struct Command {
  std::string_view name;
  std::array<std::string_view, 2> aliases;  // other names for the same command; empty when unused
  Access access;
  PlainHandler plain;          // set when access is anyone
  SessionHandler withSession;  // set otherwise
  Section section;
  std::string_view help;  // its lines in the general help, each ending in a line feed

  bool answersTo(std::string_view command) const {
    if (command.empty()) return false;
    return command == name || command == aliases[0] || command == aliases[1];
  }
};

// The commands in the order of the help listing.
std::span<const Command> commandTable();

// The entry for `command` (a name or an alias), or null when there is none.
const Command* findCommand(std::string_view command);

}  // namespace bk::frontend
