// Which project and environment a command means: --project and --env, completed from the
// directory link when one of them is missing.
#pragma once

#include <string>

#include "cmdline/args.h"
#include "errors/errors.h"

namespace bk::session {

struct Target {
  std::string project;      // id, slug or name from --project; an id from the link
  std::string environment;  // likewise for --env
  std::string linkPath;     // the link file used, empty when none was
};

// Both flags given: the link is not read at all. Otherwise a link found in the working directory
// or a parent fills the missing ones; with no link the flags come back as they are.
Result<Target> target(const cmdline::Args& args);

}  // namespace bk::session
