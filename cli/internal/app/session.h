// The context of one command: who is signed in (or which machine token is in use), the API
// client for their server and the per-account trust records. The dispatcher opens at most one
// per invocation and passes it by reference to the command.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "config/credentials.h"
#include "config/pins.h"

namespace bk::app {

struct machineAccess;  // app/machine.h

struct Session {
  // The saved sign-in; Server holds the normalized URL. In token sessions only Server is set.
  config::Credentials Creds;
  std::optional<api::Client> Client;
  // The unlocked account keys join here with the vault (absent in token sessions).
  std::optional<config::Pins> pins;        // this account's pins, loaded on first use
  std::shared_ptr<machineAccess> machine;  // present only in token sessions
  std::vector<std::string> Unreadable;     // ids of items that failed to decrypt, in order met
};

}  // namespace bk::app
