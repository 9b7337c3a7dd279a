// Where the program keeps its per-user files.
#pragma once

#include <string>

#include "errors/errors.h"

namespace bk::config {

// BRINDLEKEEP_CONFIG_DIR exactly as given when it is not empty; otherwise "brindlekeep" in the
// user's configuration directory ($XDG_CONFIG_HOME when absolute, else $HOME/.config). Looked up
// anew on every call; creates nothing.
Result<std::string> dir();

// dir(), created with mode 0700 (missing parents too) when absent, and refused when its last
// component is not a real directory: files are never saved through a link. Temporary files that
// interrupted saves left there more than an hour ago are removed.
Result<std::string> prepareDir();

}  // namespace bk::config
