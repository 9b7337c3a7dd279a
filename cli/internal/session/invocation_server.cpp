#include "session/invocation_server.h"

#include <cstdlib>

#include "config/credentials.h"
#include "session/machine.h"
#include "vault/secret_bytes.h"

namespace bk::session {
namespace {

std::string serverVariableOr(std::string_view defaultServer) {
  const char* env = std::getenv("BRINDLEKEEP_SERVER");
  return env != nullptr && *env != '\0' ? std::string(env) : std::string(defaultServer);
}

}  // namespace

std::string invocationServer(const cmdline::Args& args, std::string_view defaultServer) {
  if (std::string flag = cmdline::flagValue(args, "server"); !flag.empty()) return flag;
  if (!tokenFrom(args).empty()) return serverVariableOr(defaultServer);
  if (Result<config::Credentials> saved = config::loadCredentials()) {
    vault::wipe(saved->PrivateKeys);  // only the server is wanted here
    vault::wipe(saved->Token);
    return saved->Server;
  }
  return serverVariableOr(defaultServer);
}

}  // namespace bk::session
