// The environment block of a program started by `run`: this program's own, less its credentials,
// with the secrets added.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "commands/dangerous.h"
#include "session/secrets.h"

namespace bk::commands {

struct ChildEnvironment {
  std::vector<std::string> entries;  // "NAME=value", inherited ones first, then the injected ones
  std::vector<std::string> skipped;  // why a secret was left out, one line each, in secret order
};

// `inherited` is this program's environment ("NAME=value" entries in the system's order) and
// `secrets` the decrypted list sorted by name. A secret is left out when its name is not a
// variable name, when its value holds a NUL byte, or, unless `allowDangerous`, when the name
// changes how programs start. Injected secrets replace inherited entries whose name is the same
// without regard to case; names differing only in case are one variable, named by the first
// secret and valued by the last. BRINDLEKEEP_TOKEN and the Access service-token variables never
// pass, in any letter case. Inherited entries with an empty name (Windows' "=C:=...") are kept.
ChildEnvironment childEnv(std::span<const std::string> inherited, std::span<const session::Secret> secrets,
                          DangerousNames dangerous);

}  // namespace bk::commands
