/*
 * Completes the project and environment flags from the directory link, reading the link only when
 * a flag is missing or empty.
 */
#include "session/target.h"

#include "config/link.h"
#include "encoding/uuid.h"

namespace bk::session {

Result<Target> target(const cmdline::Args& args) {
  Target t{cmdline::flagValue(args, "project"), cmdline::flagValue(args, "env"), {}};
  if (!t.project.empty() && !t.environment.empty()) return t;

  Result<config::FoundLink> found = config::findLink();
  if (!found) {
    // This error already names the file and the remedy, so it goes out without the prefix.
    if (found.error().is(config::kUntrustedLink)) return std::move(found).error();
    return Error::wrap("could not read " + std::string(config::kLinkFileName) + ": ", found.error());
  }
  if (!found->link) return t;

  const config::Link& link = *found->link;
  // Both ids must be valid even when a flag overrides one of them.
  if (!encoding::isUUID(link.Project) || !encoding::isUUID(link.Environment)) {
    return Error(found->path + " must hold a project id and an environment id: run `brindlekeep link` again");
  }
  if (t.project.empty()) t.project = link.Project;
  if (t.environment.empty()) t.environment = link.Environment;
  t.linkPath = found->path;
  return t;
}

}  // namespace bk::session
