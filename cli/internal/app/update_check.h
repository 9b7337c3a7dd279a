// The daily background check for a new release, started before a command and finished after it.
#pragma once

#include <functional>
#include <ostream>
#include <string_view>

#include "app/args.h"

namespace bk::app {

// Runs once after the command has been reported; never changes the exit status.
using Finisher = std::function<void()>;

// Decides by itself whether to check; always returns a finisher, possibly one that does nothing.
Finisher startUpdateCheck(std::string_view command, const Args& args, std::ostream& err);

}  // namespace bk::app
