/*
 * Turns a machine token into a session and records what that token may open. The token text comes
 * from tokenFrom; prepareMachine parses it, settles the server and builds the client, and
 * fetchMachineAccess then makes the single request that fills session.machine. The fetch relies on
 * both the client and the MachineAccess object that prepareMachine creates, so the two must run in
 * that order, as openMachine does.
 */
#include "session/machine.h"

#include <cstdlib>

#include "build_config.h"
#include "buildinfo/version.h"
#include "session/check_server.h"
#include "session/projects.h"
#include "sys/environment.h"
#include "text/sanitize.h"
#include "text/space.h"

namespace bk::session {

std::string MachineAccess::names() const {
  std::string out;
  for (const MachineEnvironment& env : Environments) {
    if (!out.empty()) out += ", ";
    out += text::sanitize(env.Slug);
  }
  return out;
}

std::string tokenFrom(const cmdline::Args& args) {
  // A flag of only white space still counts as given and hides the variable.
  if (std::string flag = cmdline::flagValue(args, "token"); !flag.empty()) return flag;
  return std::string(text::trimSpace(sys::environmentValue("BRINDLEKEEP_TOKEN")));
}

Result<Session> prepareMachine(const std::string& token, const cmdline::Args& args) {
  // Parsed first: a malformed token fails before any server is chosen or contacted.
  Result<vault::MachineToken> parsed = vault::parseMachineToken(token);
  if (!parsed) return std::move(parsed).error();

  const std::string server = requestedServer(cmdline::flagValue(args, "server"), build::kDefaultServer);
  Result<std::string> normalized = checkServer(server, plainHttpWhen(cmdline::flagOn(args, "insecure")));
  if (!normalized) {
    // Only this refusal is reworded to speak of a token; other server errors pass through
    // unchanged.
    if (normalized.error().is(kPlainHTTPRefused)) {
      return Error(
          "refusing to send a token over plain http://: use an https:// server, or pass --insecure if you "
          "trust "
          "that network");
    }
    return std::move(normalized).error();
  }

  Session session;
  session.Creds.Server = *normalized;
  session.Client.emplace(api::newClient(*normalized, parsed->AuthToken, buildinfo::userAgent()));
  session.Client->Origin = requestedServerOrigin(cmdline::flagValue(args, "server"), "use");
  session.machine = std::make_shared<MachineAccess>();
  // Moved last, because the client above still reads parsed->AuthToken.
  session.machine->keys = std::move(*parsed);
  return session;
}

Status fetchMachineAccess(Session& session) {
  // The reply is decoded into a local, so a failed call or a bad id leaves session.machine as it
  // was.
  MachineAccess fetched;
  if (api::Reply r = session.Client->call("GET", "/machine/environments", nullptr, &fetched); !r) {
    if (r.status == 401) {
      return Error(text::sanitize(session.Creds.Server) +
                   " doesn't know this token: it may have been deleted, or it belongs to another server (set "
                   "BRINDLEKEEP_SERVER or --server)");
    }
    return r.error();
  }
  if (Status s = checkIDs({fetched.Project.ID, fetched.Token.ID, fetched.Token.CreatorID}); !s) return s;
  for (const MachineEnvironment& env : fetched.Environments) {
    if (Status s = checkIDs({env.ID}); !s) return s;
  }
  // Moved member by member: assigning the whole struct would replace the parsed `keys` with the
  // empty ones in `fetched`.
  MachineAccess& access = *session.machine;
  access.Project = std::move(fetched.Project);
  access.Token = std::move(fetched.Token);
  access.Environments = std::move(fetched.Environments);
  return ok();
}

Result<Session> openMachine(const std::string& token, const cmdline::Args& args) {
  Result<Session> session = prepareMachine(token, args);
  if (!session) return session;
  if (Status s = fetchMachineAccess(*session); !s) return s.error();
  return session;
}

}  // namespace bk::session
