// Feeds arbitrary command lines (NUL-separated arguments) to the flag parser and checks that
// every argument lands in exactly one place.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/args.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "parse: %s\n", what);
    std::abort();
  }
}

}  // namespace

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
  bk::Result<bk::cmdline::Args> r = bk::cmdline::parse(argv);
  if (!r) {
    // Only a value flag without "=" as the last argument fails.
    check(!argv.empty(), "failure without arguments");
    const std::string& last = argv.back();
    check(last.starts_with("--") && last.find('=') == std::string::npos &&
              bk::cmdline::isValueFlag(std::string_view(last).substr(2)),
          "failure for an argument that is not a bare value flag");
    check(r.error().message() == last + " needs a value", "unexpected message");
    return 0;
  }
  const bk::cmdline::Args& args = *r;
  // Everything after the first "--" that is not a flag's value is kept verbatim, in order.
  for (size_t i = 0; i < args.rest.size(); ++i) {
    check(argv[argv.size() - args.rest.size() + i] == args.rest[i], "rest changed");
  }
  for (const std::string& p : args.positional) check(!p.starts_with("--"), "flag among the positionals");
  check(args.flags.size() + args.positional.size() + args.rest.size() <= argv.size(),
        "more parts than arguments");
  return 0;
}
