/*
 * Runs detect over a table of paths and packaging kinds, passing the kind explicitly so that the
 * result does not depend on how the test itself was built.
 */
#include "update/method.h"

#include <gtest/gtest.h>

namespace bk::update {
namespace {

TEST(Detect, NamesThePackageManagerThatOwnsTheProgram) {
  const std::string apt = "sudo apt update && sudo apt install --only-upgrade brindlekeep";
  const std::string dnf = "sudo dnf upgrade --refresh brindlekeep";
  const std::string brew = "brew upgrade brindlekeep";
  // The second row shows that the packaging kind outranks a Cellar path. The lower-case "cellar"
  // row shows that the match is case-sensitive, and the last that "apt" is a manager's name, not a
  // packaging kind, so it falls through to the path.
  const struct {
    std::string_view path, packaging;
    std::string name, command;
  } cases[] = {
      {"/usr/bin/brindlekeep", "deb", "apt", apt},
      {"/opt/homebrew/Cellar/brindlekeep/1.2/bin/brindlekeep", "deb", "apt", apt},
      {"/usr/bin/brindlekeep", "rpm", "dnf", dnf},
      {"/opt/homebrew/Cellar/brindlekeep/2026.12.6.37/bin/brindlekeep", "", "Homebrew", brew},
      {"C:\\brew\\Cellar\\brindlekeep\\1.2\\bin\\brindlekeep.exe", "", "Homebrew", brew},
      {"/usr/local/Cellar/brindlekeeper/1.2/bin/brindlekeep", "", "standalone", ""},
      {"/usr/local/cellar/brindlekeep/1.2/bin/brindlekeep", "", "standalone", ""},
      {"/home/me/bin/brindlekeep", "", "standalone", ""},
      {"C:\\Users\\me\\brindlekeep.exe", "", "standalone", ""},
      {"/usr/bin/brindlekeep", "apt", "standalone", ""},
  };
  for (const auto& c : cases) {
    const Method m = detect(c.path, c.packaging);
    EXPECT_EQ(m.Name, c.name) << c.path << " " << c.packaging;
    EXPECT_EQ(m.Command, c.command) << c.path << " " << c.packaging;
    EXPECT_EQ(m.managed(), !c.command.empty()) << c.path;
  }
}

}  // namespace
}  // namespace bk::update
