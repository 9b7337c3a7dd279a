/*
 * Reads an argument list from left to right into flags, positionals and the rest, checking each
 * flag against the vocabulary the caller passes in. parse looks a flag up through findFlag, stores
 * its value under the long name, and stops at the first problem; an unknown name goes to
 * unknownFlag, which words the error and looks for a near match. flagValue and flagOn then read
 * the stored map.
 */
#include "cmdline/args.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "text/suggest.h"

namespace bk::cmdline {
namespace {

// The flag whose long or short form (`form`) is `typed`.
const FlagSpec* findFlag(std::span<const FlagSpec> known, std::string_view FlagSpec::*form,
                         std::string_view typed) {
  // An empty name would otherwise match any flag without a short form, since its shortName is
  // empty too: "-=x" must stay unknown.
  if (typed.empty()) return nullptr;
  const auto found =
      std::find_if(known.begin(), known.end(), [&](const FlagSpec& f) { return f.*form == typed; });
  return found == known.end() ? nullptr : &*found;
}

// Only long names are offered: "-e" suggests --env, and nobody mistypes a one-letter form into
// another.
Error unknownFlag(std::string_view typed, std::string_view name, std::span<const FlagSpec> known,
                  std::string_view command) {
  std::vector<std::string_view> names;
  for (const FlagSpec& f : known) names.push_back(f.name);
  std::string message =
      "unknown flag " + std::string(typed) + ": run `brindlekeep " + std::string(command) + " --help`";
  // A long flag cut short (--out for --output) names the one flag it begins.
  std::optional<std::string_view> near;
  // A single letter is too little to go on: "--h" is not completed to --help here.
  if (typed.starts_with("--") && name.size() >= 2) {
    for (std::string_view candidate : names) {
      if (!candidate.starts_with(name)) continue;
      // A second match makes the prefix ambiguous, so neither is offered on that ground and
      // closest decides.
      if (near) {
        near.reset();
        break;
      }
      near = candidate;
    }
  }
  if (!near) near = text::closest(name, names);
  if (near) {
    message += " (did you mean --" + std::string(*near) + "?)";
  }
  return Error(std::move(message));
}

}  // namespace

Result<Args> parse(std::span<const std::string> arguments, std::span<const FlagSpec> known,
                   std::string_view command) {
  Args args;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--") {
      args.rest.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      return args;
    }
    // A lone "-" and an empty argument are positional.
    if (!arg.starts_with("-") || arg == "-") {
      args.positional.push_back(arg);
      continue;
    }
    const bool longForm = arg.starts_with("--");
    const size_t dashes = longForm ? 2 : 1;
    const std::string_view body = std::string_view(arg).substr(dashes);
    const size_t eq = body.find('=');
    // Cut at the first "=": "--project=p=q" gives the name project and the value "p=q". Without
    // "=", eq is npos and the whole body is the name.
    const std::string_view typedName = body.substr(0, eq);
    // Dashes included; the whole argument when the name is empty ("--=x").
    const std::string_view typed = typedName.empty()
                                       ? std::string_view(arg)
                                       : std::string_view(arg).substr(0, dashes + typedName.size());
    // The dash count picks the field compared, so "-help" is looked up among the short names and
    // fails.
    const FlagSpec* flag = findFlag(known, longForm ? &FlagSpec::name : &FlagSpec::shortName, typedName);
    if (flag == nullptr) return unknownFlag(typed, typedName, known, command);

    std::string value;
    if (eq != std::string_view::npos) {
      value = body.substr(eq + 1);
    } else if (flag->takes == Takes::value) {
      if (i + 1 == arguments.size()) return Error(std::string(typed) + " needs a value");
      // Advancing i consumes the argument whatever it looks like: in "--env -- cmd" the value is
      // "--", and cmd becomes positional.
      value = arguments[++i];
    } else {
      value = "true";
    }
    args.flags.insert_or_assign(std::string(flag->name), std::move(value));
  }
  return args;
}

std::string flagValue(const Args& args, std::string_view name) {
  const auto it = args.flags.find(name);
  return it == args.flags.end() ? std::string() : it->second;
}

bool flagOn(const Args& args, std::string_view name) { return flagValue(args, name) == "true"; }

}  // namespace bk::cmdline
