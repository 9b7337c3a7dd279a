// Handlers whose commands are not built yet. Each one moves to its own file when it is written.
#include "app/commands.h"
#include "app/opened.h"

namespace bk::app {
namespace {

Error pending(std::string_view command) {
  return Error("`" + std::string(command) + "` is not available in this build yet");
}

}  // namespace



Result<opened> openMachineEnvironment(Session&, const Args&) { return pending("environments of a machine token"); }

}  // namespace bk::app
