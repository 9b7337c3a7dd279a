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
  FlagMap flags;                        // long name (without "--") -> value; the last occurrence wins
  std::vector<std::string> positional;  // non-flag arguments before a lone "--"
  std::vector<std::string> rest;        // everything after the first lone "--", untouched
};

// Whether a flag takes a value ("--env prod", "--env=prod") or is a switch ("--reveal").
enum class Takes { nothing, value };

// A flag the program reads. Its value is stored under `name` whichever form was typed.
struct FlagSpec {
  std::string_view name;  // the long form, without "--"
  Takes takes = Takes::nothing;
  std::string_view shortName = {};  // the single-dash form without "-" ("h" for -h), empty when none
};

// Splits the arguments after the command name into flags, positional arguments and the
// arguments after "--". Every argument before "--" that begins with "-" (and is not "-" alone) is a
// flag and must be one of `known`, in its long or short form; its value follows after "=" or, for a
// flag that takes one, as the next argument, whatever that is. Fails on an unknown flag and on a
// value flag without "=" as the last argument. `command` is the command as typed, whose help the
// error about an unknown flag points to.
Result<Args> parse(std::span<const std::string> arguments, std::span<const FlagSpec> known,
                   std::string_view command);

// The stored value of a flag, empty when absent. A value flag counts as given when this is not empty.
std::string flagValue(const Args& args, std::string_view name);

// The boolean reading rule: on exactly when the stored value is "true".
bool flagOn(const Args& args, std::string_view name);

}  // namespace bk::cmdline
