#include "app/machine.h"

#include <cstdlib>

#include "app/sanitize.h"
#include "text/space.h"

namespace bk::app {

std::string machineAccess::names() const {
  std::string out;
  for (const machineEnvironment& env : Environments) {
    if (!out.empty()) out += ", ";
    out += sanitize(env.Slug, false);
  }
  return out;
}

std::string tokenFrom(const Args& args) {
  if (std::string flag = flagValue(args, "token"); !flag.empty()) return flag;
  const char* env = std::getenv("BRINDLEKEEP_TOKEN");
  return env != nullptr ? std::string(text::TrimSpace(env)) : std::string();
}

Result<Session> openMachine(const std::string&, const Args&) {
  // Parsing the token, choosing the server and fetching the access record come with the vault.
  return Error("machine tokens are not available in this build yet");
}

}  // namespace bk::app
