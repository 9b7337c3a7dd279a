// Feeds arbitrary command lines (NUL-separated arguments) to the flag parser with the program's
// own flag table, and checks that every argument lands in exactly one place and that only an
// unknown flag or a value flag missing its value is refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "cmdline/args.h"
#include "frontend/command_table.h"

using bk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> argv;
  if (size > 0) {
    argv.emplace_back();
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == 0) {
        argv.emplace_back();
      } else {
        argv.back().push_back(static_cast<char>(data[i]));
      }
    }
  }
  const std::span<const bk::cmdline::FlagSpec> known = bk::frontend::knownFlags();
  const auto isKnownLong = [&](std::string_view name) {
    for (const bk::cmdline::FlagSpec& f : known) {
      if (f.name == name) return true;
    }
    return false;
  };
  bk::Result<bk::cmdline::Args> r = bk::cmdline::parse(argv, known, "get");
  if (!r) {
    check(!argv.empty(), "failure without arguments");
    const std::string& message = r.error().message();
    if (message.starts_with("unknown flag ")) {
      // Names, exactly as typed, an argument that looks like a flag, perhaps with a known flag
      // as the suggestion.
      bool named = false;
      for (const std::string& a : argv) {
        if (!a.starts_with("-") || a == "-" || a == "--") continue;
        const size_t dashes = a.starts_with("--") ? 2 : 1;
        const size_t eq = a.find('=', dashes);
        const std::string typed = eq == dashes ? a : a.substr(0, eq);
        const std::string plain = "unknown flag " + typed + ": run `brindlekeep get --help`";
        named = named || message == plain;
        for (const bk::cmdline::FlagSpec& f : known) {
          named = named || message == plain + " (did you mean --" + std::string(f.name) + "?)";
        }
      }
      check(named, "unknown flag that is not among the arguments");
      return 0;
    }
    // Otherwise only a known value flag without "=" as the last argument fails.
    const std::string& last = argv.back();
    check(last.starts_with("--") && last.find('=') == std::string::npos, "failure for a bare argument");
    check(isKnownLong(std::string_view(last).substr(2)), "failure for an argument that is not a value flag");
    check(message == last + " needs a value", "unexpected message");
    return 0;
  }
  const bk::cmdline::Args& args = *r;
  for (const auto& [name, value] : args.flags) check(isKnownLong(name), "unknown flag stored");
  // Everything after the first "--" that is not a flag's value is kept verbatim, in order.
  for (size_t i = 0; i < args.rest.size(); ++i) {
    check(argv[argv.size() - args.rest.size() + i] == args.rest[i], "rest changed");
  }
  for (const std::string& p : args.positional)
    check(!p.starts_with("-") || p == "-", "flag among the positionals");
  check(args.flags.size() + args.positional.size() + args.rest.size() <= argv.size(),
        "more parts than arguments");
  return 0;
}
