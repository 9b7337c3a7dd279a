#include "frontend/status.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "config/credentials.h"
#include "config/link.h"
#include "session/machine.h"
#include "session/open_session.h"
#include "sys/environment.h"
#include "text/columns.h"
#include "text/sanitize.h"

namespace bk::frontend {
namespace {

std::string safe(std::string_view s) { return text::sanitize(s); }

constexpr std::string_view kVariables[] = {"BRINDLEKEEP_TOKEN", "BRINDLEKEEP_SERVER",
                                           "BRINDLEKEEP_CONFIG_DIR"};

struct Names {
  std::string project;
  std::string environment;
};

// The link's ids by name, through whichever session could be opened; the ids themselves, with why,
// where that fails.
Names namesInSession(session::Session& s, const config::Link& link) {
  Names names{safe(link.Project), safe(link.Environment)};
  Result<session::Project> project = s.project(link.Project);
  if (!project) {
    names.project += " (" + safe(project.error().message()) + ")";
    return names;
  }
  names.project = safe(project->Name);
  Result<session::ProjectEnvironments> envs = s.environments(project->ID);
  if (!envs) {
    names.environment += " (" + safe(envs.error().message()) + ")";
    return names;
  }
  Result<const session::Environment*> env = envs->find(link.Environment);
  names.environment = env ? safe((*env)->Name) : names.environment + " (" + safe(env.error().message()) + ")";
  return names;
}

Names namesForToken(const session::MachineAccess& m, const config::Link& link) {
  Names names{safe(link.Project), safe(link.Environment)};
  if (link.Project != m.Project.ID) {
    names.project += " (not the token's project, " + safe(m.Project.Name) + ")";
    names.environment += " (not used with this token)";
    return names;
  }
  names.project = safe(m.Project.Name);
  names.environment += " (not one this token can open)";
  for (const session::MachineEnvironment& env : m.Environments) {
    if (env.ID == link.Environment) names.environment = safe(env.Name);
  }
  return names;
}

}  // namespace

Status status(const cmdline::Args& args, std::ostream& out) {
  Result<config::FoundLink> found = config::findLink();
  const config::Link* link = found && found->link ? &*found->link : nullptr;

  std::string account;
  std::optional<Names> names;
  if (const std::string token = session::tokenFrom(args); !token.empty()) {
    const std::string source = cmdline::flagValue(args, "token").empty() ? "BRINDLEKEEP_TOKEN" : "--token";
    Result<session::Session> s = session::openMachine(token, args);
    if (s) {
      const session::MachineAccess& m = *s->machine;
      account = "machine token " + safe(m.Token.Name) + " from " + source + ", for the project " +
                safe(m.Project.Name) + " on " + safe(s->Creds.Server);
      if (link) names = namesForToken(m, *link);
    } else {
      account = "machine token from " + source + ", not usable: " + safe(s.error().message());
    }
  } else if (Result<session::Session> s = session::openSession(); s) {
    const config::Credentials& c = s->Creds;
    account = safe(c.Email) + " (" + safe(c.Name.empty() ? "no name set" : c.Name) + ") on " + safe(c.Server);
    if (link) names = namesInSession(*s, *link);
  } else if (s.error().is(config::kNotSignedIn)) {
    account = "not signed in";
  } else {
    account = "not usable: " + safe(s.error().message());
  }
  if (link && !names) {
    names = Names{safe(link->Project) + " (sign in or set a token to see its name)", safe(link->Environment)};
  }

  text::Columns lines(out);
  lines << "account:\t" << account << "\n";
  if (!found) {
    lines << "link file:\tunreadable: " << safe(found.error().message()) << "\n";
  } else if (!link) {
    lines << "link file:\tnone in this directory or its parents\n";
  } else {
    lines << "link file:\t" << safe(found->path) << "\n"
          << "project:\t" << names->project << "\n"
          << "environment:\t" << names->environment << "\n";
  }
  for (std::string_view variable : kVariables) {
    lines << variable << ":\t" << (sys::environmentValue(variable).empty() ? "not set" : "set") << "\n";
  }
  return lines.flush();
}

}  // namespace bk::frontend
