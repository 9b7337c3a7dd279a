/*
 * Builds a child's environment in two passes. The first goes through the secrets, noting a reason
 * for each one left out and collecting the others under their upper-cased names; the second copies
 * the inherited entries that are neither credentials nor replaced by a collected secret. The
 * collected secrets are then appended in order of first appearance.
 */
#include "commands/child_env.h"

#include <array>
#include <string_view>
#include <unordered_map>

#include "commands/dangerous.h"
#include "text/sanitize.h"

namespace bk::commands {
namespace {

// This program's own credentials: a child never sees them.
constexpr std::array<std::string_view, 3> kCredentialVariables = {
    "BRINDLEKEEP_TOKEN", "BRINDLEKEEP_CF_ACCESS_CLIENT_ID", "BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET"};

// Compares exactly, so the caller must pass a name already through upperName. Only inherited
// entries are tested here; a stored secret of such a name is governed by `dangerous`.
bool isCredential(std::string_view upper) {
  for (std::string_view c : kCredentialVariables) {
    if (upper == c) return true;
  }
  return false;
}

// Both views point into the caller's secrets, which must stay unchanged until the entries are
// built.
struct Injected {
  std::string_view name;   // as stored, from the first secret with this key
  std::string_view value;  // from the last
};

}  // namespace

ChildEnvironment childEnv(std::span<const std::string> inherited, std::span<const session::Secret> secrets,
                          DangerousNames dangerous) {
  ChildEnvironment result;
  std::vector<Injected> order;
  std::unordered_map<std::string, size_t> byKey;  // upper-cased name -> index into order
  for (const session::Secret& s : secrets) {
    // Checked first, so the later messages can print the name unsanitized: by then it holds only
    // ASCII letters, digits and underscores.
    if (!isVariableName(s.Name)) {
      result.skipped.push_back("skipped " + text::sanitize(s.Name) +
                               ": it is not a valid environment variable name");
    } else if (s.Value.find('\0') != std::string::npos) {
      result.skipped.push_back("skipped " + s.Name + ": its value contains a NUL byte");
    } else if (dangerous == DangerousNames::skip && dangerousName(s.Name)) {
      result.skipped.push_back("skipped " + s.Name +
                               ": it changes how programs start, pass --allow-dangerous to inject it");
    } else {
      // order.size() is the index the push_back below will fill; for a name already present,
      // try_emplace leaves the stored index alone.
      const auto [it, added] = byKey.try_emplace(upperName(s.Name), order.size());
      if (added) {
        order.push_back({s.Name, s.Value});
      } else {
        order[it->second].value = s.Value;
      }
    }
  }

  result.entries.reserve(inherited.size() + order.size());
  for (const std::string& entry : inherited) {
    // Without "=", find returns npos and substr takes the whole entry as the name.
    const std::string upper = upperName(std::string_view(entry).substr(0, entry.find('=')));
    // byKey holds only accepted secrets, so a skipped one never removes the inherited variable of
    // its name.
    if (!upper.empty() && (isCredential(upper) || byKey.contains(upper))) continue;
    result.entries.push_back(entry);
  }
  for (const Injected& i : order) {
    std::string entry(i.name);
    entry.push_back('=');
    entry.append(i.value);
    result.entries.push_back(std::move(entry));
  }
  return result;
}

}  // namespace bk::commands
