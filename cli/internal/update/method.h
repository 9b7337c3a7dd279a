// How the running program was installed, and so whether it may replace itself.
#pragma once

#include <string>
#include <string_view>

namespace bk::update {

struct Method {
  std::string Name;     // "apt", "dnf", "Homebrew" or "standalone"
  std::string Command;  // how to upgrade it; empty for "standalone"

  // A package manager owns the program file.
  bool managed() const { return !Command.empty(); }
};

// The method for the program file at `path` in this build.
Method detect(std::string_view path);

// The same, for a build made with the packaging kind `packaging` ("deb", "rpm" or empty).
Method detect(std::string_view path, std::string_view packaging);

}  // namespace bk::update
