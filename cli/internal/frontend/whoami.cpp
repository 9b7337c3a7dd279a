#include "frontend/whoami.h"

#include "commands/export_format.h"
#include "json/writer.h"
#include "session/machine.h"
#include "text/sanitize.h"

namespace bk::frontend {

namespace {

void member(json::Writer& w, std::string_view key, std::string_view value) {
  w.Key(key);
  w.string(value);
}

Status writeJSON(const session::Session& session, std::ostream& out) {
  json::Writer w(json::Writer::Style::kIndented);
  w.beginObject();
  if (session.machine) {
    const session::MachineAccess& m = *session.machine;
    member(w, "kind", "token");
    member(w, "token", m.Token.Name);
    member(w, "project", m.Project.Name);
    member(w, "server", session.Creds.Server);
    w.Key("environments");
    w.beginArray();
    for (const session::MachineEnvironment& e : m.Environments) w.string(e.Name);
    w.endArray();
  } else {
    member(w, "kind", "account");
    member(w, "email", session.Creds.Email);
    member(w, "name", session.Creds.Name);
    member(w, "server", session.Creds.Server);
  }
  w.endObject();
  return commands::writeDocument(out, w.take() + "\n");
}

}  // namespace

Status whoami(const session::Session& session, const cmdline::Args& args, std::ostream& out) {
  if (cmdline::flagOn(args, "json")) return writeJSON(session, out);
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
