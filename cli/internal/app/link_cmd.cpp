// `link`: remembers a project and environment for the working directory, once this device has
// shown that it can open the environment's key.
#include "app/commands.h"
#include "app/opened.h"
#include "app/sanitize.h"
#include "config/link.h"

namespace bk::app {

Status link(Session& session, const Args& args, std::ostream& out) {
  Result<opened> o = open(session, args);
  if (!o) return std::move(o).error();
  Result<std::string> path = config::WriteLink(o->project.ID, o->env.ID);
  if (!path) return std::move(path).error();
  out << "Linked this directory to " << sanitize(o->project.Name, false) << " / "
      << sanitize(o->env.Name, false) << " in " << sanitize(*path, false)
      << ". It holds IDs only, no secrets.\n";
  return Ok();
}

}  // namespace bk::app
