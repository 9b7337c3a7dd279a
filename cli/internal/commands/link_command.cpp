// `link`: remembers a project and environment for the working directory, once this device has
// shown that it can open the environment's key.
#include "commands/commands.h"
#include "config/link.h"
#include "session/open_environment.h"
#include "text/sanitize.h"

namespace bk::commands {

Status link(session::Session& session, const cmdline::Args& args, std::ostream& out) {
  Result<session::OpenedEnvironment> o = open(session, args);
  if (!o) return std::move(o).error();
  Result<std::string> path = config::writeLink(o->project.ID, o->env.ID);
  if (!path) return std::move(path).error();
  out << "Linked this directory to " << text::sanitize(o->project.Name) << " / "
      << text::sanitize(o->env.Name) << " in " << text::sanitize(*path)
      << ". It holds IDs only, no secrets.\n";
  return ok();
}

}  // namespace bk::commands
