// Opening an environment in a token session: which of the token's environments the command
// means, and its key walked up the token's chain.
#include "config/link.h"
#include "session/machine.h"
#include "session/open_environment.h"
#include "text/quote.h"
#include "text/sanitize.h"

namespace bk::session {
namespace {

session::Project projectOf(const MachineAccess& m) {
  session::Project p;
  p.ID = m.Project.ID;
  p.Name = m.Project.Name;
  p.Slug = m.Project.Slug;
  p.OrganizationName = "token " + m.Token.Name;
  return p;
}

std::string quoted(std::string_view s) { return text::quote(text::sanitize(s)); }

}  // namespace

Result<OpenedEnvironment> openMachineEnvironment(Session& session, const cmdline::Args& args) {
  const MachineAccess& m = *session.machine;
  session::Project project = projectOf(m);

  if (const std::string wanted = cmdline::flagValue(args, "project");
      !wanted.empty() && wanted != m.Project.ID && !json::foldEqual(wanted, m.Project.Slug) &&
      !json::foldEqual(wanted, m.Project.Name)) {
    return Error("this token belongs to the project " + text::sanitize(m.Project.Name) + ", not " +
                 quoted(wanted));
  }
  if (m.Environments.empty()) {
    return Error(
        "this token can't open any environment any more: its access was removed when a key was replaced. "
        "Make a "
        "new token in the dashboard");
  }

  std::string wanted = cmdline::flagValue(args, "env");
  std::string linkPath, passedOver;  // the link file that chose, or that named one out of reach
  if (wanted.empty()) {
    // A link of this project naming an environment the token opens chooses it; any other link,
    // or one that cannot be read, is passed over.
    if (Result<config::FoundLink> found = config::findLink();
        found && found->link && found->link->Project == m.Project.ID) {
      for (const MachineEnvironment& env : m.Environments) {
        if (env.ID == found->link->Environment) {
          wanted = env.ID;
          linkPath = found->path;
          break;
        }
      }
      if (linkPath.empty()) passedOver = found->path;
    }
  }
  if (wanted.empty() && m.Environments.size() == 1) {
    wanted = m.Environments.front().ID;
    // Said, so that `export --output .env` in a checkout linked to development cannot quietly
    // fill it from production. The token cannot see the linked environment's name.
    if (!passedOver.empty()) {
      session.Warnings.push_back("the link file " + text::sanitize(passedOver) +
                                 " names an environment this token can't open; using " +
                                 text::sanitize(m.Environments.front().Name));
    }
  }
  if (wanted.empty()) {
    return Error("this token can open more than one environment, choose one with --env: " + m.names());
  }

  const std::vector<const MachineEnvironment*> found = pick(
      wanted, m.Environments, &MachineEnvironment::ID, &MachineEnvironment::Slug, &MachineEnvironment::Name);
  if (found.empty()) {
    return Error("this token can't open an environment called " + quoted(wanted) +
                 ". It can open: " + m.names());
  }
  if (found.size() > 1) {
    return Error(quoted(wanted) + " matches more than one environment: use its id from `brindlekeep envs`");
  }
  const MachineEnvironment& env = *found.front();
  Result<vault::SecretBytes> key =
      m.keys.openEnvironment(m.Token.ID, m.Token.CreatorID, env.ID, env.KeyVersion, env.Chain);
  if (!key) {
    return Error(
        "the key for " + text::sanitize(env.Name) +
        " could not be verified, so nothing was opened: it may have been tampered with. Make a new token "
        "in the dashboard, and contact support if this keeps happening");
  }

  Environment chosen;
  chosen.ID = env.ID;
  chosen.Name = env.Name;
  chosen.Slug = env.Slug;
  chosen.KeyVersion = env.KeyVersion;
  return OpenedEnvironment{.project = std::move(project),
                           .envs = std::nullopt,
                           .env = std::move(chosen),
                           .key = std::move(*key),
                           .link = std::move(linkPath)};
}

}  // namespace bk::session
