// Machine-token access: the token source, the token session, and what the token may open.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "json/json.h"
#include "session/session.h"
#include "vault/machine.h"

namespace bk::session {

struct MachineProject {
  std::string ID;
  std::string Name;
  std::string Slug;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"id", &MachineProject::ID}, json::Field{"name", &MachineProject::Name},
                      json::Field{"slug", &MachineProject::Slug}};
  }
};

struct MachineTokenInfo {
  std::string ID;
  std::string Name;
  std::string CreatorID;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"id", &MachineTokenInfo::ID}, json::Field{"name", &MachineTokenInfo::Name},
                      json::Field{"creatorId", &MachineTokenInfo::CreatorID}};
  }
};

struct MachineEnvironment {
  std::string ID;
  std::string Name;
  std::string Slug;
  int64_t KeyVersion = 0;
  // From a key the token was given to the current one: a base step, then one link per version.
  std::vector<vault::MachineStep> Chain;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"id", &MachineEnvironment::ID},
                      json::Field{"name", &MachineEnvironment::Name},
                      json::Field{"slug", &MachineEnvironment::Slug},
                      json::Field{"keyVersion", &MachineEnvironment::KeyVersion},
                      json::Field{"chain", &MachineEnvironment::Chain}};
  }
};

// The reply of GET /machine/environments: the token's project, the token itself and the
// environments it may open, in the server's order.
struct MachineAccess {
  MachineProject Project;
  MachineTokenInfo Token;
  std::vector<MachineEnvironment> Environments;
  vault::MachineToken keys;  // the parsed token; not part of the reply

  // The slugs of the environments, each made terminal-safe, joined with ", ".
  std::string names() const;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"project", &MachineAccess::Project},
                      json::Field{"token", &MachineAccess::Token},
                      json::Field{"environments", &MachineAccess::Environments}};
  }
};

// The machine token in use: --token when not empty (unchanged), else BRINDLEKEEP_TOKEN with white
// space trimmed from both ends; empty when neither gives one.
std::string tokenFrom(const cmdline::Args& args);

// A read-only session for `token`: the token is parsed before anything else, the server chosen
// (--server, BRINDLEKEEP_SERVER, the built-in default) and checked (plain http only with
// --insecure=true), and what the token may open fetched and its ids checked. Saved credentials
// are neither read nor written.
Result<Session> openMachine(const std::string& token, const cmdline::Args& args);

// The two halves of openMachine: the token parsed and the server chosen and checked, with the
// client made and nothing sent; then what the token may open fetched into session.machine.
Result<Session> prepareMachine(const std::string& token, const cmdline::Args& args);
Status fetchMachineAccess(Session& session);

}  // namespace bk::session
