// `envs`: the environments of one project, or those a machine token opens.
#include "app/columns.h"
#include "app/commands.h"
#include "app/machine.h"
#include "app/opened.h"
#include "app/sanitize.h"

namespace bk::app {
namespace {

// Built from the access record the session already holds, so no project is chosen and no flag is
// read.
Status listTokenEnvironments(const machineAccess& machine, std::ostream& out) {
  Columns table(out);
  table << "ENVIRONMENT\tACCESS\tID\n";
  // Sanitized once, because the same token name goes on every row.
  const std::string token = sanitize(machine.Token.Name, false);
  for (const machineEnvironment& e : machine.Environments) {
    table << sanitize(e.Slug, false) << "\ttoken " << token << "\t" << e.ID << "\n";
  }
  return table.Flush();
}

// The two parts are independent: without a grant of the user's own and with rotation due, the text
// is "through team key, key needs replacing".
std::string access(const Environment& e) {
  std::string text = e.MyGrant ? "granted" : "through team key";
  if (e.RotationRequired) text += ", key needs replacing";
  return text;
}

}  // namespace

Status listEnvironments(Session& session, const Args& args, std::ostream& out) {
  // Token sessions leave here, before chooseProject, so --project has no effect on them.
  if (session.machine) return listTokenEnvironments(*session.machine, out);

  Result<chosenProject> chosen = chooseProject(session, args);
  if (!chosen) return std::move(chosen).error();

  // An empty list is a success, told in a sentence instead of a header with no rows.
  if (chosen->envs.Environments.empty()) {
    out << "No environments in " << sanitize(chosen->project.Name, false) << " that you can open.\n";
    return Ok();
  }
  Columns table(out);
  table << "ENVIRONMENT\tSECRETS\tACCESS\tID\n";
  for (const Environment& e : chosen->envs.Environments) {
    table << sanitize(e.Slug, false) << "\t" << std::to_string(e.ItemCount) << "\t" << access(e) << "\t"
          << e.ID << "\n";
  }
  return table.Flush();
}

}  // namespace bk::app
