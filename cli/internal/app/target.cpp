/*
 * Settles which project and environment a command addresses, from the flags first and the
 * directory's link for what they leave out.
 */
#include "app/target.h"

#include "app/uuid.h"
#include "config/link.h"

namespace bk::app {

Result<Target> target(const Args& args) {
  Target t{flagValue(args, "project"), flagValue(args, "env"), {}};
  // With both flags given the link is not read, so a damaged one cannot fail the command.
  if (!t.project.empty() && !t.environment.empty()) return t;

  Result<config::FoundLink> found = config::FindLink();
  if (!found)
    return Error::Wrap("could not read " + std::string(config::kLinkFileName) + ": ", found.error());
  if (!found->link) return t;

  const config::Link& link = *found->link;
  if (!isUUID(link.Project) || !isUUID(link.Environment)) {
    return Error(found->path + " must hold a project id and an environment id: run `brindlekeep link` again");
  }
  // Each half is filled separately: "--env prod" alone keeps prod and takes the linked project.
  if (t.project.empty()) t.project = link.Project;
  if (t.environment.empty()) t.environment = link.Environment;
  t.linkPath = found->path;
  return t;
}

}  // namespace bk::app
