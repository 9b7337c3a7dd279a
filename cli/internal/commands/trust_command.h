// Helpers of the `trust` command (the command itself is declared in app/commands.h).
#pragma once

#include <string>
#include <string_view>

namespace bk::commands {

// The comparison form of a typed or computed fingerprint: spaces and tabs removed, upper case.
std::string normalizePrint(std::string_view typed);

}  // namespace bk::commands
