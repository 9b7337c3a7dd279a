#include "app/open_session.h"

namespace bk::app {

Result<Session> openSession() {
  Result<config::Credentials> creds = config::LoadCredentials();
  if (!creds) return std::move(creds).error();
  // Checking the server, unlocking the keys and making the client come with the vault.
  return Error("signed-in sessions are not available in this build yet");
}

}  // namespace bk::app
