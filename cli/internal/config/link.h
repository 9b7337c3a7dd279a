// The per-directory link: .brindlekeep.json names a project and an environment by id, so that
// commands run in that directory (or below it) need no --project and --env.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "errors/errors.h"
#include "json/json.h"

namespace bk::config {

inline constexpr std::string_view kLinkFileName = ".brindlekeep.json";

struct Link {
  std::string Project;      // project id
  std::string Environment;  // environment id

  bool operator==(const Link&) const = default;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"project", &Link::Project}, json::Field{"environment", &Link::Environment}};
  }
};

struct FoundLink {
  std::optional<Link> link;  // none when no link file was found
  std::string path;          // the file's path (working directory joined), empty when none
};

// The error of a link file that another user put there or can change (with its path and what to
// do); callers pass it on as it is.
inline constexpr ErrorId kUntrustedLink{"untrusted link file"};

// Looks for .brindlekeep.json in the working directory and its parents, stopping after a
// directory that holds a ".git" entry or is the home directory. A link file that exists but
// cannot be read as a regular file ends the search without a link and without an error; one
// that does not decode is an error, and so is one that is not owned by this user or that group
// or others can write (kUntrustedLink): in a shared directory it would choose where secrets go.
Result<FoundLink> findLink();

// Writes .brindlekeep.json into the working directory (two-space indented, one final line end,
// mode 0600) and returns its relative name.
Result<std::string> writeLink(std::string_view projectID, std::string_view environmentID);

}  // namespace bk::config
