// The context of one command: who is signed in (or which machine token is in use), the API
// client for their server, the unlocked keys and the per-account trust records. The dispatcher
// opens at most one per invocation and passes it by reference to the command.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "config/credentials.h"
#include "config/pins.h"
#include "errors/errors.h"
#include "session/projects.h"
#include "vault/identity.h"

namespace bk::session {

struct MachineAccess;  // app/machine.h

inline constexpr ErrorId kNoSuchProject{"no such project"};

struct Session {
  // The saved sign-in; Server holds the normalized URL. In token sessions only Server is set.
  config::Credentials Creds;
  std::optional<api::Client> Client;
  std::optional<vault::Vault> Vault;       // the account's unlocked keys; absent in token sessions
  std::optional<config::Pins> pins;        // this account's pins, loaded on first use (app/pins.h)
  std::optional<config::Pins> pinsOnDisk;  // them as last read or written: a save merges the difference
  std::shared_ptr<MachineAccess> machine;  // present only in token sessions
  std::vector<std::string> Unreadable;     // ids of items that failed to decrypt, in order met
  std::vector<std::string> Warnings;       // said on standard error once the command is done

  // Every project this user can see, in server order; every id checked.
  Result<std::vector<session::Project>> projects();
  // The project that `reference` (id, slug or name) names, or why there is not exactly one
  // (kNoSuchProject when none does).
  Result<session::Project> project(std::string_view reference);
  // The environments, organization and people of one project, validated.
  Result<ProjectEnvironments> environments(std::string_view projectID);

  // Wipes the keys, tokens and credentials this session holds and closes its connection, for a
  // process that lives on without needing them. Nothing can be fetched or opened afterwards.
  void forgetSecrets();
};

}  // namespace bk::session
