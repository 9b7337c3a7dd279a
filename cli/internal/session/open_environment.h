// Opening the one environment a command works on: which project and environment are meant, and
// that environment's verified key.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "session/projects.h"
#include "session/session.h"
#include "session/target.h"
#include "vault/secret_bytes.h"

namespace bk::session {

struct OpenedEnvironment {
  session::Project project;                 // in token sessions made from the token's project
  std::optional<ProjectEnvironments> envs;  // absent in token sessions
  Environment env;                          // the chosen environment (a copy of its element of envs)
  vault::SecretBytes key;                   // the verified environment key
  std::string link;                         // the link file that chose the target, else empty
};

// The project the command line (or the directory link) names and its environments, as the
// signed-in session sees them. The environment the target may name is not looked up here.
struct ChosenProject {
  Target target;
  session::Project project;
  ProjectEnvironments envs;
};
Result<ChosenProject> chooseProject(Session& session, const cmdline::Args& args);

// Resolves --project/--env (or the directory link) and unlocks the environment's key. Token
// sessions go to openMachineEnvironment.
Result<OpenedEnvironment> open(Session& session, const cmdline::Args& args);

// The token-session branch of open (app/machine_open.cpp).
Result<OpenedEnvironment> openMachineEnvironment(Session& session, const cmdline::Args& args);

// The key of `env`, an element of `envs`, through this user's grant or the team's escrow, with
// every trust decision made before the opening it guards (signed-in sessions only).
Result<vault::SecretBytes> environmentKey(Session& session, const ProjectEnvironments& envs,
                                          const Environment& env);

// Tells the user, on `out`, that the link file chose the target; nothing when it did not.
void announce(const OpenedEnvironment& o, std::ostream& out);

// "brindlekeep: using WORKSPACE / PROJECT / ENV from LINK", each value terminal-safe on one line.
std::string linkNotice(std::string_view workspace, std::string_view project, std::string_view environment,
                       std::string_view link);

}  // namespace bk::session
