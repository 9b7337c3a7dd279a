// Writing one secret of an environment, as `set` and `import` both do: the environment opened for
// writing, and a create (revision 1, a new id) or an update (the stored revision + 1).
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "session/open_environment.h"
#include "session/secrets.h"
#include "session/session.h"

namespace bk::commands {

inline constexpr std::string_view kNameRule =
    "names can use ASCII letters, numbers and underscores, and must not start with a number";

// The environment the command line names, announced on `err`; only someone granted it may change it.
Result<session::OpenedEnvironment> openForWriting(session::Session& session, const cmdline::Args& args,
                                                  std::ostream& err);

// The API path of an environment's items.
std::string itemsPath(const session::Environment& env);

// "PROJECT / ENVIRONMENT", terminal-safe.
std::string where(const session::OpenedEnvironment& o);

// The first of `secrets` (sorted by name) called `name`, or null.
const session::Secret* findSecret(std::span<const session::Secret> secrets, std::string_view name);

// A write whose answer was lost and whose outcome could not be read back either: the item may or
// may not hold what was sent.
inline constexpr ErrorId kOutcomeUnknown{"outcome unknown"};

// Encrypts `name`, `value` and `note` under the environment key and stores them: an update of
// `existing` when it is not null, else a new item. When the answer is lost on the way, the item is
// read back: stored, it is a success with a note on `err`; not stored, it is sent once more.
Status writeSecret(session::Session& session, const session::OpenedEnvironment& o,
                   const session::Secret* existing, std::string_view name, std::string_view value,
                   std::string_view note, std::ostream& err);

// Deletes `existing`, read back as writeSecret does when the answer is lost.
Status deleteSecret(session::Session& session, const session::OpenedEnvironment& o,
                    const session::Secret& existing, std::ostream& err);

}  // namespace bk::commands
