// The --json form of the listings (`projects`, `envs`, `secrets`): one JSON array of objects,
// two-space indented, written like `export --format json` (json::Writer's escapes, a final line
// end). The member names are a stable interface, listed in README.md; values are the server's and
// the vault's own texts, not made terminal-safe, since the JSON escapes already cover control
// characters.
#pragma once

#include <ostream>
#include <span>

#include "errors/errors.h"
#include "session/machine.h"
#include "session/projects.h"
#include "session/secrets.h"

namespace bk::commands {

// Whether a secret listing includes the values.
enum class Values { hide, reveal };

// [{"id", "slug", "name", "workspace", "personal", "role"}]
Status writeProjectsJSON(std::ostream& out, std::span<const session::Project> projects);
// [{"id", "slug", "name", "secrets", "access", "keyNeedsReplacing"}]
Status writeEnvironmentsJSON(std::ostream& out, std::span<const session::Environment> environments);
// [{"id", "slug", "name", "access": "token", "token"}]
Status writeTokenEnvironmentsJSON(std::ostream& out, const session::MachineAccess& machine);
// [{"name", "note"}], with "value" after "name" when revealed.
Status writeSecretsJSON(std::ostream& out, std::span<const session::Secret> secrets, Values values);

// The ACCESS cell of a signed-in environment listing without its rotation note.
std::string_view accessOf(const session::Environment& e);

}  // namespace bk::commands
