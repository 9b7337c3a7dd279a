// Small opaque state files in the configuration directory (the daily update check keeps one).
#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::config {

// The content of the file `name` in the configuration directory. A missing file (or a missing
// directory) gives an error with sys::kNotFound.
Result<std::string> loadState(std::string_view name);

// Replaces the file `name` in the configuration directory, creating the directory if needed.
Status saveState(std::string_view name, std::string_view data);

}  // namespace bk::config
