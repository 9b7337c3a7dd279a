#include "cmdline/args.h"

#include <array>

namespace bk::cmdline {

bool isValueFlag(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kValueFlags = {"server", "project", "env",   "note",
                                                                  "format", "token",   "input", "output"};
  for (std::string_view f : kValueFlags) {
    if (f == name) return true;
  }
  return false;
}

Result<Args> parse(std::span<const std::string> arguments) {
  Args args;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--") {
      args.rest.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      return args;
    }
    if (!arg.starts_with("--")) {
      args.positional.push_back(arg);
      continue;
    }
    const std::string_view body = std::string_view(arg).substr(2);
    const size_t eq = body.find('=');
    std::string name(body.substr(0, eq));
    std::string value;
    if (eq != std::string_view::npos) {
      value = body.substr(eq + 1);
    } else if (isValueFlag(name)) {
      if (i + 1 == arguments.size()) return Error("--" + name + " needs a value");
      value = arguments[++i];
    } else {
      value = "true";
    }
    args.flags.insert_or_assign(std::move(name), std::move(value));
  }
  return args;
}

std::string flagValue(const Args& args, std::string_view name) {
  const auto it = args.flags.find(name);
  return it == args.flags.end() ? std::string() : it->second;
}

bool flagOn(const Args& args, std::string_view name) { return flagValue(args, name) == "true"; }

}  // namespace bk::cmdline
