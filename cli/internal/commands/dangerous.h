// Which secret names may become environment variables of another program.
#pragma once

#include <string>
#include <string_view>

namespace bk::commands {

// True when `name` matches ^[A-Za-z_][A-Za-z0-9_]*$ in full.
bool isVariableName(std::string_view name);

// `name` upper-cased with full Unicode case mapping (so "ß" becomes "SS"); invalid UTF-8 bytes
// become U+FFFD.
std::string upperName(std::string_view name);

// True when a variable of this name changes how programs start (PATH, LD_PRELOAD, NODE_OPTIONS,
// PS1, ...), compared without regard to letter case. A short list of common harmless names that
// would otherwise match a prefix or suffix rule (NODE_ENV, GIT_COMMIT, ...) is exempt.
bool dangerousName(std::string_view name);

// Whether dangerous names are left out (the default) or passed on (--allow-dangerous).
enum class DangerousNames { skip, allow };

inline DangerousNames dangerousNamesWhen(bool allowed) {
  return allowed ? DangerousNames::allow : DangerousNames::skip;
}

}  // namespace bk::commands
