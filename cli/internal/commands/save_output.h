// Where `export --output` and `inject --output` put their result: a private file, never a
// half-written one, with one line on standard error saying what went where.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::commands {

// Replaces the file `path` with `content` atomically and with mode 0600, then writes
// "brindlekeep: wrote N secrets to PATH" (the path terminal-safe) on `err`. On failure the file
// is left as it was and the error reads "could not write PATH: <cause>", naming no temporary file.
Status saveOutput(const std::string& path, std::string_view content, size_t secrets, std::ostream& err);

}  // namespace bk::commands
