// Every command of the program in one table: its names, who may run it, its handler, the flags it
// reads and its help. Dispatch, the token gate, the flag check, the general listing and each
// command's own help are derived from it; so can a manual page or shell completions be.
#pragma once

#include <array>
#include <istream>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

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

// A flag the program reads somewhere.
struct Flag {
  cmdline::FlagSpec spec;         // its name, whether it takes a value, its short form
  std::string_view valueName;     // what the value is called in help ("URL"); empty for a switch.
                                  // Shells complete file names for a value called "FILE".
  std::string_view summary;       // one line, lower case, no full stop
  std::string_view choices = {};  // the values it takes when they are fixed, separated by spaces
};

// A flag's summary as one command means it, where the flag table's would mislead there.
struct FlagText {
  std::string_view flag;  // the long name
  std::string_view summary;
};

// What shell completion offers in place of a command's operands.
enum class Operands {
  none,         // nothing: names, values and addresses are the user's to type
  commandName,  // the name of a command
  choices,      // one of the command's `choices`
  program,      // after "--", a program and its arguments
  file,         // one file's path
};

struct Command {
  std::string_view name;
  std::array<std::string_view, 2> aliases = {};  // other names for the same command; empty when unused
  Access access = Access::signedIn;
  PlainHandler plain = nullptr;          // set when access is anyone
  SessionHandler withSession = nullptr;  // set otherwise
  Section section = Section::hidden;
  std::string_view listing = {};  // its lines in the general help, each ending in a line feed
  std::string_view usage = {};    // "get NAME [--project P] [--env E]", without the program name
  std::string_view summary = {};  // one sentence
  std::array<std::string_view, 13> flags = {};  // the flags it reads, in help order; unused ones empty
  std::array<FlagText, 2> flagTexts = {};       // its own summaries of some of them; unused ones empty
  std::string_view example = {};                // one command line, program name included
  Operands operands = Operands::none;           // what shells complete for its first operand
  std::string_view choices = {};                // with Operands::choices, the words, separated by spaces

  // Its name, then its aliases.
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> all{name};
    for (std::string_view alias : aliases) {
      if (!alias.empty()) all.push_back(alias);
    }
    return all;
  }

  bool answersTo(std::string_view command) const {
    if (command.empty()) return false;
    return command == name || command == aliases[0] || command == aliases[1];
  }
};

// The commands in the order of the help listing.
std::span<const Command> commandTable();

// Every flag the program reads, in help order. A flag is accepted on every command, whether or
// not that command reads it; anything else is refused.
std::span<const Flag> flagTable();

// The entry for `command` (a name or an alias), or null when there is none.
const Command* findCommand(std::string_view command);

// The flag with this long name, or null.
const Flag* findFlag(std::string_view name);

// The flags a command reads, in help order, --help last.
std::vector<const Flag*> flagsOf(const Command& command);

// What `flag` does for `command`: the command's own summary, else the flag table's.
std::string_view flagSummary(const Command& command, const Flag& flag);

// flagTable() in the form the parser takes.
std::span<const cmdline::FlagSpec> knownFlags();

}  // namespace bk::frontend
