// A release as maintainers make it: scripts/package-linux packs the release-like test build,
// brindlekeep-release signs the folder, the stand-in serves it, and `update` installs it. A
// release signed with a key the build does not trust is refused before anything is downloaded.
#include <gtest/gtest.h>

#include "devserver/server.h"
#include "e2e/harness.h"
#include "e2e/release_folder.h"
#include "testing/files.h"
#include "update/extract.h"

namespace bk {
namespace {

using e2e::Outcome;
using testsupport::readFile;

TEST(ReleaseTool, ItsReleaseIsInstalledAndAStrangersIsRefused) {
  testsupport::TempDir root;
  const std::string archive = BK_UPDATE_E2E_ARCHIVE;
  const std::string name = "brindlekeep_linux_amd64.tar.gz";
  auto released = update::extract(readFile(archive), name, "linux");
  ASSERT_TRUE(released) << released.error().message();

  // The trusted release, and the same archive signed with a key of the tool's own making.
  e2e::writeTrustedKeyFile(root / "trusted.pem");
  e2e::makeRelease(root / "release", root / "trusted.pem", "2026.1.1.2", {archive});
  Outcome keygen = e2e::releaseTool({"keygen", root / "stranger.pem"});
  ASSERT_EQ(keygen.code, 0) << keygen.err;
  const std::string strangerKey = keygen.out.substr(0, keygen.out.find('\n'));
  e2e::makeRelease(root / "stranger", root / "stranger.pem", "2026.1.1.2", {archive});

  Outcome v = e2e::releaseTool({"verify", "--public-key", BK_UPDATE_E2E_KEY, root / "release"});
  EXPECT_EQ(v.code, 0) << v.err;
  EXPECT_TRUE(v.out.ends_with("release 2026.1.1.2 verified\n")) << v.out;
  v = e2e::releaseTool({"verify", "--public-key", BK_UPDATE_E2E_KEY, root / "stranger"});
  EXPECT_EQ(v.code, 1);
  EXPECT_EQ(v.err, "brindlekeep-release: the update manifest's signature is not valid\n");
  v = e2e::releaseTool({"verify", "--public-key", strangerKey, root / "stranger"});
  EXPECT_EQ(v.code, 0) << v.err;

  devserver::Server server;
  const Status started = server.start(BK_UPDATE_E2E_PORT);
  ASSERT_TRUE(started) << "the stand-in needs 127.0.0.1:" << BK_UPDATE_E2E_PORT << ": "
                       << started.error().message();
  const std::string exe = root / "bin/brindlekeep";
  // Told apart from the release by its bytes; bytes after the image do not change how it runs.
  const std::string installed = *released + "\n# the copy before the update\n";
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"}, {"HOME", root.path()}, {"BRINDLEKEEP_CONFIG_DIR", root / "config"}};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  std::filesystem::create_directories(root / "bin");

  testsupport::writeFile(exe, installed, 0755);
  e2e::publishFolder(server.world(), root / "stranger");
  Outcome o = e2e::runProgram(exe, {"update"}, env, "", root.path());
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "brindlekeep: could not check for updates: the update manifest's signature is not valid\n");
  EXPECT_TRUE(readFile(exe) == installed);

  e2e::publishFolder(server.world(), root / "release");
  o = e2e::runProgram(exe, {"update"}, env, "", root.path());
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Updated brindlekeep from 2026.1.1.1 to 2026.1.1.2.\n");
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(readFile(exe) == *released);
  o = e2e::runProgram(exe, {"version"}, env, "", root.path());
  EXPECT_EQ(o.out, "brindlekeep 2026.1.1.1\n");
}

}  // namespace
}  // namespace bk
