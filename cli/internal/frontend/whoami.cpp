/*
 * Tells who a session acts as, in one line of text or, with --json, one indented object. Both
 * forms branch on session.machine: when set, they give the token, its project and the environments
 * it opens, and otherwise the account in Creds.
 */
#include "frontend/whoami.h"

#include "commands/export_format.h"
#include "json/writer.h"
#include "session/machine.h"
#include "text/sanitize.h"

namespace bk::frontend {

namespace {

Status writeJSON(const session::Session& session, std::ostream& out) {
  json::Writer w(json::Writer::Style::kIndented);
  w.beginObject();
  // "kind" tells a reader which members follow, as the two branches share only "server".
  if (session.machine) {
    const session::MachineAccess& m = *session.machine;
    w.member("kind", "token");
    w.member("token", m.Token.Name);
    w.member("project", m.Project.Name);
    w.member("server", session.Creds.Server);
    w.Key("environments");
    w.beginArray();
    for (const session::MachineEnvironment& e : m.Environments) w.string(e.Name);
    w.endArray();
  } else {
    w.member("kind", "account");
    w.member("email", session.Creds.Email);
    // An empty name is written as it is; the "no name set" wording belongs to the text form.
    w.member("name", session.Creds.Name);
    w.member("server", session.Creds.Server);
  }
  w.endObject();
  return commands::writeDocument(out, w.take() + "\n");
}

}  // namespace

Status whoami(const session::Session& session, const cmdline::Args& args, std::ostream& out) {
  if (cmdline::flagOn(args, "json")) return writeJSON(session, out);
  // Names can hold characters that would upset a terminal, so each value is sanitized before it is
  // printed.
  const auto safe = [](std::string_view s) { return text::sanitize(s); };
  if (session.machine) {
    const session::MachineAccess& m = *session.machine;
    out << "token " << safe(m.Token.Name) << " for the project " << safe(m.Project.Name) << " on "
        << safe(session.Creds.Server) << ", opens: " << safe(m.names()) << "\n";
  } else {
    const config::Credentials& c = session.Creds;
    out << safe(c.Email) << " (" << safe(c.Name.empty() ? "no name set" : c.Name) << ") on " << safe(c.Server)
        << "\n";
  }
  return ok();
}

}  // namespace bk::frontend
