// The command line as the layers below the front end see it in tests. The front end's command
// table is the program's real vocabulary (and its tests check it); this is the same flags, so
// that handlers and session openers can be given parsed arguments without it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmdline/args.h"

namespace bk::testsupport {

inline constexpr cmdline::FlagSpec kFlags[] = {
    {"server", cmdline::Takes::value},       {"project", cmdline::Takes::value},
    {"env", cmdline::Takes::value},          {"note", cmdline::Takes::value},
    {"format", cmdline::Takes::value},       {"token", cmdline::Takes::value},
    {"input", cmdline::Takes::value},        {"output", cmdline::Takes::value},
    {"no-browser", cmdline::Takes::nothing}, {"insecure", cmdline::Takes::nothing},
    {"reveal", cmdline::Takes::nothing},     {"allow-dangerous", cmdline::Takes::nothing},
    {"check", cmdline::Takes::nothing},      {"dry-run", cmdline::Takes::nothing},
    {"yes", cmdline::Takes::nothing},        {"json", cmdline::Takes::nothing},
    {"quiet", cmdline::Takes::nothing, "q"}, {"help", cmdline::Takes::nothing, "h"},
};

// Parsed with kFlags, as the arguments of `command`. Arguments that do not parse are a mistake in
// the test itself.
inline Result<cmdline::Args> parseArgs(const std::vector<std::string>& argv,
                                       std::string_view command = "get") {
  return cmdline::parse(argv, kFlags, command);
}

}  // namespace bk::testsupport
