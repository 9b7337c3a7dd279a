// Starting a child process that takes over the terminal until it ends.
#pragma once

#include <span>
#include <string>

#include "errors/errors.h"

namespace bk::commands {

// Runs argv[0] (looked up along this process's PATH when it holds no "/") with the arguments
// argv[1..] and exactly `environment` as its environment block. The child shares this process's
// standard streams and starts with default signal dispositions and an empty signal mask.
//
// While the child runs, an interrupt (SIGINT) no longer ends this process: each one is passed on
// to the child, and the previous disposition comes back when this returns.
//
// Returns the child's exit status, or -1 when it ended without one (killed by a signal). Fails
// when the child cannot be started or waited for.
Result<int> spawnAndWait(std::span<const std::string> argv, std::span<const std::string> environment);

}  // namespace bk::commands
