/*
 * Maps the packaging kind, and failing that the program's path, to an upgrade command, which stays
 * empty when no package manager is recognised.
 */
#include "update/method.h"

#include <algorithm>

#include "build_config.h"

namespace bk::update {

Method detect(std::string_view path, std::string_view packaging) {
  if (packaging == "deb") return {"apt", "sudo apt update && sudo apt install --only-upgrade brindlekeep"};
  if (packaging == "rpm") return {"dnf", "sudo dnf upgrade --refresh brindlekeep"};
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // The closing slash keeps out folders that merely begin alike, such as "/Cellar/brindlekeeper/".
  if (slashed.find("/Cellar/brindlekeep/") != std::string::npos)
    return {"Homebrew", "brew upgrade brindlekeep"};
  return {"standalone", ""};
}

Method detect(std::string_view path) { return detect(path, build::kPackaging); }

}  // namespace bk::update
