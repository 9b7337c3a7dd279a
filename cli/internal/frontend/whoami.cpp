#include "frontend/whoami.h"

#include "session/machine.h"
#include "text/sanitize.h"

namespace bk::frontend {

Status whoami(const session::Session& session, std::ostream& out) {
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
