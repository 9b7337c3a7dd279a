// Machine-token access: the token source, the token session, and what the token may open.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "cmdline/args.h"
#include "session/session.h"
#include "errors/errors.h"
#include "json/json.h"
#include "vault/machine.h"

namespace bk::session {

struct machineProject {
  std::string ID;
  std::string Name;
  std::string Slug;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"id", &machineProject::ID}, json::Field{"name", &machineProject::Name},
                      json::Field{"slug", &machineProject::Slug}};
  }
};

struct machineTokenInfo {
  std::string ID;
  std::string Name;
  std::string CreatorID;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"id", &machineTokenInfo::ID}, json::Field{"name", &machineTokenInfo::Name},
                      json::Field{"creatorId", &machineTokenInfo::CreatorID}};
  }
};

struct machineEnvironment {
  std::string ID;
  std::string Name;
  std::string Slug;
  int64_t KeyVersion = 0;
  // From a key the token was given to the current one: a base step, then one link per version.
  std::vector<vault::MachineStep> Chain;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"id", &machineEnvironment::ID},
                      json::Field{"name", &machineEnvironment::Name},
                      json::Field{"slug", &machineEnvironment::Slug},
                      json::Field{"keyVersion", &machineEnvironment::KeyVersion},
                      json::Field{"chain", &machineEnvironment::Chain}};
  }
};

// The reply of GET /machine/environments: the token's project, the token itself and the
// environments it may open, in the server's order.
struct machineAccess {
  machineProject Project;
  machineTokenInfo Token;
  std::vector<machineEnvironment> Environments;
  vault::MachineToken keys;  // the parsed token; not part of the reply

  // The slugs of the environments, each made terminal-safe, joined with ", ".
  std::string names() const;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"project", &machineAccess::Project},
                      json::Field{"token", &machineAccess::Token},
                      json::Field{"environments", &machineAccess::Environments}};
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

}  // namespace bk::session
