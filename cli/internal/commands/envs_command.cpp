// `envs`: the environments of one project, or those a machine token opens.
#include "commands/commands.h"
#include "commands/listing_json.h"
#include "session/machine.h"
#include "session/open_environment.h"
#include "text/columns.h"
#include "text/sanitize.h"

namespace bk::commands {
namespace {

// Tabs separate the columns and a newline ends a row, so names are sanitized before they are
// written: a tab inside one would otherwise shift the cells after it.
Status listTokenEnvironments(const session::MachineAccess& machine, std::ostream& out) {
  text::Columns table(out);
  table << "ENVIRONMENT\tACCESS\tID\n";
  const std::string token = text::sanitize(machine.Token.Name);
  for (const session::MachineEnvironment& e : machine.Environments) {
    table << text::sanitize(e.Slug) << "\ttoken " << token << "\t" << e.ID << "\n";
  }
  return table.flush();
}

// Appends the notice to the access text, so it stays in the ACCESS column.
std::string access(const session::Environment& e) {
  std::string text(accessOf(e));
  if (e.RotationRequired) text += ", key needs replacing";
  return text;
}

}  // namespace

Status listEnvironments(session::Session& session, const cmdline::Args& args, std::ostream& out) {
  const bool json = cmdline::flagOn(args, "json");
  // A machine session lists what its token opens and returns here, without choosing a project.
  if (session.machine) {
    return json ? writeTokenEnvironmentsJSON(out, *session.machine)
                : listTokenEnvironments(*session.machine, out);
  }

  Result<session::ChosenProject> chosen = session::chooseProject(session, args);
  if (!chosen) return std::move(chosen).error();
  // Comes before the empty check, so with --json an empty list is still written as JSON and not as
  // the sentence below.
  if (json) return writeEnvironmentsJSON(out, chosen->envs.Environments);

  if (chosen->envs.Environments.empty()) {
    out << "No environments in " << text::sanitize(chosen->project.Name) << " that you can open.\n";
    return ok();
  }
  text::Columns table(out);
  table << "ENVIRONMENT\tSECRETS\tACCESS\tID\n";
  for (const session::Environment& e : chosen->envs.Environments) {
    table << text::sanitize(e.Slug) << "\t" << std::to_string(e.ItemCount) << "\t" << access(e) << "\t"
          << e.ID << "\n";
  }
  // Passes on the table's own status, so a failure it reports becomes the command's.
  return table.flush();
}

}  // namespace bk::commands
