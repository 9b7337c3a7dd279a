/*
 * Resolves a command name to one run: the table entry says whether the command needs a session, a
 * token in effect decides which opener supplies it, and the command then runs on that session.
 * Each refusal comes before an opener is called, so a refused command has opened nothing.
 */
#include "frontend/dispatch.h"

#include <algorithm>

#include "frontend/help.h"
#include "offline/fallback.h"
#include "session/machine.h"
#include "session/open_session.h"
#include "session/unreadable.h"

namespace bk::frontend {

bool isSignedInCommand(std::string_view command) {
  const Command* c = findCommand(command);
  return c && c->access != Access::anyone;
}

bool isTokenCommand(std::string_view command) {
  const Command* c = findCommand(command);
  return c && c->access == Access::signedInOrToken;
}

Status dispatchWith(const SessionOpeners& open, std::string_view command, const cmdline::Args& args,
                    const Streams& io) {
  // Unknown before anything else: a typo never opens a session or reads a file.
  const Command* entry = findCommand(command);
  if (!entry) return unknownCommand(command);
  if (entry->access == Access::anyone) return entry->plain(args, io);

  // A placeholder, since both branches below assign the real result.
  Result<session::Session> session = Error("no session");
  if (const std::string token = session::tokenFrom(args); !token.empty()) {
    if (entry->access != Access::signedInOrToken) {
      return Error("a token can only read secrets, so it can't run `" + std::string(command) +
                   "`: unset BRINDLEKEEP_TOKEN and sign in with `brindlekeep login`");
    }
    // `machineWithCopy` is taken only when the entry lists `fallback` and the pointer is set.
    const bool readsCopy = std::ranges::find(entry->flags, "fallback") != entry->flags.end();
    session = (readsCopy && open.machineWithCopy ? open.machineWithCopy : open.machine)(token, args);
  } else {
    session = open.signedIn();
  }
  if (!session) return std::move(session).error();
  // A retry is said on one line of its own, as a notice: --quiet leaves it out.
  if (session->Client && !cmdline::flagOn(args, "quiet")) {
    // Holds a reference to the error stream, which must outlive the notice.
    session->Client->Notice = [&err = io.err](std::string_view line) {
      err << "brindlekeep: " << line << "\n";
    };
  }

  Status result = entry->withSession(*session, args, io);
  // Called before the status is returned, so warnings follow a failed command too.
  session::sayWarnings(*session, io.err);
  return result;
}

Status dispatch(std::string_view command, const cmdline::Args& args, const Streams& io) {
  return dispatchWith({session::openSession, session::openMachine, offline::openMachine}, command, args, io);
}

}  // namespace bk::frontend
