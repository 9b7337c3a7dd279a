/*
 * Takes a command name to its handler and decides which kind of session it runs in. Commands that
 * need no session are answered first; then a token, if there is one, selects the machine session,
 * and otherwise the signed-in session is opened. The route table is searched only once a session
 * is open, and the handler's status goes back to the caller after a warning step that uses the
 * same session. The openers are passed in, so this flow does not depend on how sessions are made.
 */
#include "app/dispatch.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "app/commands.h"
#include "app/help.h"
#include "app/machine.h"
#include "app/open_session.h"
#include "app/sanitize.h"
#include "app/unreadable.h"
#include "app/version.h"
#include "text/quote.h"

namespace bk::app {
namespace {

// Each name here also has an entry in kRoutes, and a new command needs both. With a route alone it
// would work when signed in but be called unknown when a token is set.
constexpr std::array<std::string_view, 13> kSignedInCommands = {
    "whoami", "projects", "envs",  "link", "trust",  "secrets", "ls",
    "get",    "set",      "unset", "rm",   "export", "run"};
// A subset of the list above, without the commands that change something and without "projects",
// "link" and "trust".
constexpr std::array<std::string_view, 7> kTokenCommands = {"whoami", "envs",   "secrets", "ls",
                                                            "get",    "export", "run"};

using Handler = Status (*)(Session&, const Args&, const Streams&);

// The lambdas in the table capture nothing, so they convert to plain function pointers and the
// table can be constexpr. Each one passes on just the streams its handler takes.
struct Route {
  std::string_view command;
  Handler handler;
};

// whoami is answered here; "secrets"/"ls" and "unset"/"rm" are the same command.
constexpr Route kRoutes[] = {
    {"whoami", [](Session& s, const Args&, const Streams& io) { return whoami(s, io.out); }},
    {"projects", [](Session& s, const Args&, const Streams& io) { return listProjects(s, io.out); }},
    {"envs", [](Session& s, const Args& a, const Streams& io) { return listEnvironments(s, a, io.out); }},
    {"link", [](Session& s, const Args& a, const Streams& io) { return link(s, a, io.out); }},
    {"secrets", [](Session& s, const Args& a, const Streams& io) { return listSecrets(s, a, io.out); }},
    {"ls", [](Session& s, const Args& a, const Streams& io) { return listSecrets(s, a, io.out); }},
    {"get", [](Session& s, const Args& a, const Streams& io) { return getSecret(s, a, io.out); }},
    {"set",
     [](Session& s, const Args& a, const Streams& io) { return setSecret(s, a, io.in, io.out, io.err); }},
    {"unset", [](Session& s, const Args& a, const Streams& io) { return unsetSecret(s, a, io.out, io.err); }},
    {"rm", [](Session& s, const Args& a, const Streams& io) { return unsetSecret(s, a, io.out, io.err); }},
    {"export",
     [](Session& s, const Args& a, const Streams& io) { return exportSecrets(s, a, io.out, io.err); }},
    {"run", [](Session& s, const Args& a, const Streams& io) { return runCommand(s, a, io.err); }},
    {"trust", [](Session& s, const Args& a, const Streams& io) { return trust(s, a, io.out); }},
};

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view command) {
  return std::find(set.begin(), set.end(), command) != set.end();
}

Error unknownCommand(std::string_view command) {
  return Error("unknown command " + text::Quote(command) + ": run `brindlekeep help`");
}

// Commands that run without a session, whatever token is set. False when `command` is not one.
bool runWithoutSession(std::string_view command, const Args& args, const Streams& io, Status& result) {
  // Help and version leave result as the caller made it; the other branches overwrite it with the
  // handler's status.
  if (command == "-h" || command == "help" || command == "--help") {
    io.out << helpText();
  } else if (command == "login") {
    // The last argument is the poll interval of the login, two seconds.
    result = Login(io.out, flagValue(args, "server"), flagOn(args, "no-browser"), flagOn(args, "insecure"),
                   std::chrono::seconds(2));
  } else if (command == "logout") {
    result = Logout(io.out);
  } else if (command == "update") {
    result = updateCommand(args, io.out);
  } else if (command == "version" || command == "--version") {
    io.out << "brindlekeep " << version() << "\n";
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool isSignedInCommand(std::string_view command) { return contains(kSignedInCommands, command); }
bool isTokenCommand(std::string_view command) { return contains(kTokenCommands, command); }

Status dispatchWith(const SessionOpeners& open, std::string_view command, const Args& args,
                    const Streams& io) {
  // This comes before the token is looked at, so `logout` or `help` works with a token set and
  // with no session to open.
  if (Status result; runWithoutSession(command, args, io, result)) return result;

  // A placeholder: each path below either replaces it or returns.
  Result<Session> session = Error("no session");
  // A token wins over a stored sign-in; signedIn() is not called when there is one.
  if (const std::string token = tokenFrom(args); !token.empty()) {
    // The narrower list must be asked first, since its names are in the signed-in list as well.
    // "get" opens a machine session, "set" gets the explanation below, and a mistyped name is
    // reported as unknown.
    if (isTokenCommand(command)) {
      session = open.machine(token, args);
    } else if (isSignedInCommand(command)) {
      return Error("a token can only read secrets, so it can't run `" + std::string(command) +
                   "`: unset BRINDLEKEEP_TOKEN and sign in with `brindlekeep login`");
    } else {
      return unknownCommand(command);
    }
  } else {
    // The name is not checked on this path yet, so if opening fails, that error is reported even
    // for an unknown command.
    session = open.signedIn();
  }
  if (!session) return std::move(session).error();

  const auto route = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                  [&](const Route& r) { return r.command == command; });
  // The status is held back instead of returned at once, so that the warning below is also given
  // when the handler failed. It goes to the error stream, apart from what the command printed to
  // out.
  Status result =
      route == std::end(kRoutes) ? Status(unknownCommand(command)) : route->handler(*session, args, io);
  warnUnreadable(*session, io.err);
  return result;
}

Status dispatch(std::string_view command, const Args& args, const Streams& io) {
  // Binds the real openers; dispatchWith can be called with others.
  return dispatchWith({openSession, openMachine}, command, args, io);
}

Status whoami(const Session& session, std::ostream& out) {
  // Every name, address and server printed below goes through this, as they are values from
  // outside the program.
  const auto safe = [](std::string_view s) { return sanitize(s, false); };
  // The machine part is set or not, and that alone decides which of the two lines is printed.
  if (session.machine) {
    const machineAccess& m = *session.machine;
    out << "token " << safe(m.Token.Name) << " for the project " << safe(m.Project.Name) << " on "
        << safe(session.Creds.Server) << ", opens: " << safe(m.names()) << "\n";
  } else {
    const config::Credentials& c = session.Creds;
    // The conditional yields a temporary string, which lives until the end of the statement and so
    // outlasts the view that safe takes.
    out << safe(c.Email) << " (" << safe(c.Name.empty() ? "no name set" : c.Name) << ") on " << safe(c.Server)
        << "\n";
  }
  return Ok();
}

}  // namespace bk::app
