// Handlers whose commands are not built yet. Each one moves to its own file when it is written.
#include "app/commands.h"
#include "app/opened.h"

namespace bk::app {
namespace {

Error pending(std::string_view command) {
  return Error("`" + std::string(command) + "` is not available in this build yet");
}

}  // namespace

Status Login(std::ostream&, std::string_view, bool, bool, std::chrono::milliseconds) { return pending("login"); }
Status Logout(std::ostream&) { return pending("logout"); }
Status updateCommand(const Args&, std::ostream&) { return pending("update"); }

Status listProjects(Session&, std::ostream&) { return pending("projects"); }
Status listEnvironments(Session&, const Args&, std::ostream&) { return pending("envs"); }
Status link(Session&, const Args&, std::ostream&) { return pending("link"); }
Status listSecrets(Session&, const Args&, std::ostream&) { return pending("secrets"); }
Status getSecret(Session&, const Args&, std::ostream&) { return pending("get"); }
Status setSecret(Session&, const Args&, std::istream&, std::ostream&, std::ostream&) { return pending("set"); }
Status unsetSecret(Session&, const Args&, std::ostream&, std::ostream&) { return pending("unset"); }
Status exportSecrets(Session&, const Args&, std::ostream&, std::ostream&) { return pending("export"); }
Status runCommand(Session&, const Args&, std::ostream&) { return pending("run"); }

Result<opened> openMachineEnvironment(Session&, const Args&) { return pending("environments of a machine token"); }

}  // namespace bk::app
