/*
 * Picks the server from flags, token source and saved sign-in without opening a session; saved
 * credentials are read only when neither --server nor a machine token is given.
 */
#include "session/invocation_server.h"

#include "config/credentials.h"
#include "session/check_server.h"
#include "session/machine.h"
#include "vault/secret_bytes.h"

namespace bk::session {

std::string invocationServer(const cmdline::Args& args, std::string_view defaultServer) {
  const std::string flag = cmdline::flagValue(args, "server");
  if (flag.empty() && tokenFrom(args).empty()) {
    if (Result<config::Credentials> saved = config::loadCredentials()) {
      vault::wipe(saved->PrivateKeys);  // only the server is wanted here
      vault::wipe(saved->Token);
      return saved->Server;
    }
  }
  // Also reached when loading credentials failed.
  return requestedServer(flag, defaultServer);
}

}  // namespace bk::session
