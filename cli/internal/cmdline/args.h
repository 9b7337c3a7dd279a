// The parsed command line that every command receives, and the rules for reading it.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"

namespace bk::cmdline {

using FlagMap = std::map<std::string, std::string, std::less<>>;

// Everything after the command name.
struct Args {
  FlagMap flags;                        // name (without "--") -> value; the last occurrence wins
  std::vector<std::string> positional;  // non-flag arguments before a lone "--"
  std::vector<std::string> rest;        // everything after the first lone "--", untouched
};

// Flags that take a value; every other flag is boolean.
bool isValueFlag(std::string_view name);

// Splits the arguments after the command name into flags, positional arguments and the
// arguments after "--". Fails only when a value flag without "=" is the last argument.
Result<Args> parse(std::span<const std::string> arguments);

// The stored value of a flag, empty when absent. A value flag counts as given when this is not empty.
std::string flagValue(const Args& args, std::string_view name);

// The boolean reading rule: on exactly when the stored value is "true".
bool flagOn(const Args& args, std::string_view name);

}  // namespace bk::cmdline
