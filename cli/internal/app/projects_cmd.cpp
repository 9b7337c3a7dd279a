// `projects`: every project the signed-in user can see.
#include "app/columns.h"
#include "app/commands.h"
#include "app/sanitize.h"

namespace bk::app {

Status listProjects(Session& session, std::ostream& out) {
  Result<std::vector<Project>> projects = session.Projects();
  if (!projects) return std::move(projects).error();
  // Having no projects is a success: the user gets a pointer to the dashboard, not a bare table
  // header.
  if (projects->empty()) {
    out << "No projects yet. Create one at " << sanitize(session.Creds.Server, false) << "/dashboard\n";
    return Ok();
  }
  Columns table(out);
  table << "PROJECT\tWORKSPACE\tROLE\tID\n";
  for (const Project& p : *projects) {
    // An empty Role is a valid state and is shown as "team admin", so the column is not left
    // blank.
    table << sanitize(p.Slug, false) << "\t" << sanitize(p.workspace(), false) << "\t"
          << sanitize(p.Role.empty() ? "team admin" : p.Role, false) << "\t" << p.ID << "\n";
  }
  return table.Flush();
}

}  // namespace bk::app
