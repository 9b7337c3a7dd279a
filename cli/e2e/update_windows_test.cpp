// Self-update of brindlekeep.exe under wine. scripts/test makes the release archive with
// scripts/package-windows (through scripts/check-authenticode, so its program is signed) from a
// build with the values of update_e2e.conf and names it in BK_E2E_WINDOWS_RELEASE_ZIP. The
// stand-in listens at that build's default server and publishes the archive as a newer release
// signed with the key the build trusts.
#include <gtest/gtest.h>

#include <filesystem>

#include "devserver/server.h"
#include "e2e/harness.h"
#include "e2e/release_folder.h"
#include "testing/files.h"
#include "testing/release_stand.h"
#include "testing/releases.h"
#include "update/extract.h"

namespace bk {
namespace {

using e2e::Outcome;
using testsupport::listDir;
using testsupport::readFile;

constexpr std::string_view kReleaseSeed = "brindlekeep e2e test release key";
constexpr std::string_view kNew = "2026.1.1.2";
const std::string kArchiveName = "brindlekeep_windows_amd64.zip";

class UpdateOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::underWine() || e2e::testVariable("BK_E2E_WINDOWS_RELEASE_ZIP").empty()) {
      GTEST_SKIP() << "the Windows program only, under wine, with its release archive";
    }
    archive = readFile(e2e::testVariable("BK_E2E_WINDOWS_RELEASE_ZIP"));
    auto program = update::extract(archive, kArchiveName, "windows");
    ASSERT_TRUE(program) << "the release archive: " << program.error().message();
    released = *program;
    // Told apart from the release by its bytes; bytes after the image do not change how it runs.
    installed = released + "\n# the copy before the update\n";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(home);
    testsupport::writeFile(exe, installed, 0755);
    const Status started = server.start(BK_UPDATE_E2E_PORT);
    ASSERT_TRUE(started) << "the stand-in needs 127.0.0.1:" << BK_UPDATE_E2E_PORT << ": "
                         << started.error().message();
    env = e2e::wineVariables();
    env.insert({{"HOME", home}, {"BRINDLEKEEP_CONFIG_DIR", e2e::shownPath(config)}});
  }

  Outcome run(const std::vector<std::string>& args) {
    std::vector<std::string> command = {e2e::brindlekeepCommand().front(), exe};
    command.insert(command.end(), args.begin(), args.end());
    return e2e::runProgram(command.front(), {command.begin() + 1, command.end()}, env, "", home);
  }

  // Publishes release kNew: a manifest naming `listed` for windows/amd64, signed by `signer`, and
  // `served` as the archive.
  void publish(const std::string& listed, const std::string& served, const testsupport::Signer& signer) {
    const update::File entry{kArchiveName, "windows", "amd64", static_cast<int64_t>(listed.size()),
                             testsupport::sha256Hex(listed)};
    const std::string manifest = testsupport::manifestJSON(kNew, {entry});
    server.world().downloads = {{"manifest.json", manifest},
                                {"manifest.json.sig", signer.sign(manifest) + "\n"},
                                {kArchiveName, served}};
  }

  // As publish with the manifest grown to exactly `size` bytes.
  void publishPadded(size_t size) {
    const update::File entry{kArchiveName, "windows", "amd64", static_cast<int64_t>(archive.size()),
                             testsupport::sha256Hex(archive)};
    const std::string manifest = testsupport::paddedManifest(testsupport::manifestJSON(kNew, {entry}), size);
    server.world().downloads = {{"manifest.json", manifest},
                                {"manifest.json.sig", key.sign(manifest) + "\n"},
                                {kArchiveName, archive}};
  }

  void expectUntouched(const std::string& what) {
    EXPECT_TRUE(readFile(exe) == installed) << what;
    EXPECT_EQ(listDir(bin), std::vector<std::string>{"brindlekeep.exe"}) << what;
  }

  testsupport::TempDir root;
  std::string bin = root / "bin";
  std::string exe = root / "bin/brindlekeep.exe";
  std::string home = root / "home";
  std::string config = root / "config";
  std::map<std::string, std::string> env;
  std::string archive, released, installed;
  devserver::Server server;
  testsupport::Signer key{kReleaseSeed};
};

TEST_F(UpdateOnWindows, TheReleaseArchiveReplacesTheRunningProgram) {
  publish(archive, archive, key);
  const Outcome o = run({"update"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Updated brindlekeep from 2026.1.1.1 to 2026.1.1.2.\n");
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(readFile(exe) == released);
  // The running program could only be moved aside; the next start removes it.
  EXPECT_TRUE(readFile(exe + ".old") == installed);
  const Outcome v = run({"version"});
  EXPECT_EQ(v.out, "brindlekeep 2026.1.1.1\n");
  EXPECT_EQ(listDir(bin), std::vector<std::string>{"brindlekeep.exe"});
}

TEST_F(UpdateOnWindows, ACheckOrABadReleaseLeavesTheProgramAlone) {
  publish(archive, archive, key);
  Outcome o = run({"update", "--check"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(
      o.out,
      "brindlekeep 2026.1.1.2 is available (you have 2026.1.1.1). Run `brindlekeep update` to install it.\n");
  expectUntouched("--check");

  std::string altered = archive;
  altered[altered.size() / 2] ^= 1;
  const testsupport::Signer stranger;
  const struct {
    const char* what;
    std::string served;
    const testsupport::Signer& signer;
    std::string want;
  } cases[] = {
      {"altered archive", altered, key,
       "brindlekeep: could not update: " + kArchiveName +
           " does not match the checksum in the signed manifest\n"},
      {"signed by an unknown key", archive, stranger,
       "brindlekeep: could not check for updates: the update manifest's signature is not valid\n"},
  };
  for (const auto& c : cases) {
    publish(archive, c.served, c.signer);
    o = run({"update"});
    EXPECT_EQ(o.code, 1) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_EQ(o.err, c.want) << c.what;
    expectUntouched(c.what);
  }
}

// The largest manifest the program reads, 1 MiB, is verified in full, not aborted on.
TEST_F(UpdateOnWindows, AManifestOfExactlyOneMebibyteIsVerified) {
  publishPadded(1 << 20);
  const Outcome o = run({"update", "--check"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(
      o.out,
      "brindlekeep 2026.1.1.2 is available (you have 2026.1.1.1). Run `brindlekeep update` to install it.\n");
  EXPECT_EQ(o.err, "");
  expectUntouched("1 MiB manifest");
}

// A release as maintainers make it, of this archive and the Linux one, signed by the release tool:
// the trusted one is installed, one signed with another key is refused.
TEST_F(UpdateOnWindows, AReleaseMadeWithTheReleaseToolIsInstalled) {
  const std::vector<std::string> archives = {e2e::testVariable("BK_E2E_WINDOWS_RELEASE_ZIP"),
                                             BK_UPDATE_E2E_ARCHIVE};
  e2e::writeTrustedKeyFile(root / "trusted.pem");
  e2e::makeRelease(root / "release", root / "trusted.pem", std::string(kNew), archives);
  const Outcome keygen = e2e::releaseTool({"keygen", root / "stranger.pem"});
  ASSERT_EQ(keygen.code, 0) << keygen.err;
  e2e::makeRelease(root / "stranger", root / "stranger.pem", std::string(kNew), archives);

  e2e::publishFolder(server.world(), root / "stranger");
  Outcome o = run({"update"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "brindlekeep: could not check for updates: the update manifest's signature is not valid\n");
  expectUntouched("signed by a stranger");

  e2e::publishFolder(server.world(), root / "release");
  o = run({"update"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Updated brindlekeep from 2026.1.1.1 to 2026.1.1.2.\n");
  EXPECT_TRUE(readFile(exe) == released);
}

}  // namespace
}  // namespace bk
