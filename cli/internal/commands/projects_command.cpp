// `projects`: every project the signed-in user can see.
#include "commands/commands.h"
#include "commands/listing_json.h"
#include "text/columns.h"
#include "text/sanitize.h"

namespace bk::commands {

// A failed listing is returned as its error before anything is written to `out`.
Status listProjects(session::Session& session, const cmdline::Args& args, std::ostream& out) {
  Result<std::vector<session::Project>> projects = session.projects();
  if (!projects) return std::move(projects).error();
  // Decided before the check for an empty list, so with --json an empty list also goes through the
  // JSON writer and not the sentence below.
  if (cmdline::flagOn(args, "json")) return writeProjectsJSON(out, *projects);
  if (projects->empty()) {
    out << "No projects yet. Create one at " << text::sanitize(session.Creds.Server) << "/dashboard\n";
    return ok();
  }
  text::Columns table(out);
  table << "PROJECT\tWORKSPACE\tROLE\tID\n";
  for (const session::Project& p : *projects) {
    // A project whose Role is empty is listed as "team admin", which keeps the column filled.
    table << text::sanitize(p.Slug) << "\t" << text::sanitize(p.workspace()) << "\t"
          << text::sanitize(p.Role.empty() ? "team admin" : p.Role) << "\t" << p.ID << "\n";
  }
  return table.flush();
}

}  // namespace bk::commands
