/*
 * Runs the update command against a local release server and compares its error, its output, the
 * program file and the recorded state. updateWith parses the arguments and calls
 * updateCommandWith; the fixture adds a stand whose setup and published files the tests alter.
 * Failures fall into two groups by their prefix: "could not check for updates" means the manifest
 * was not accepted and no state is written, while "could not update" comes after the version has
 * been recorded. In both groups the program must be left untouched.
 */
#include "selfupdate/command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "devserver/service.h"
#include "encoding/base64.h"
#include "selfupdate/state.h"
#include "testing/args.h"
#include "testing/files.h"
#include "testing/release_stand.h"

namespace bk::selfupdate {
namespace {

using testsupport::entryFor;
using testsupport::exists;
using testsupport::gzipped;
using testsupport::kTarName;
using testsupport::kZipName;
using testsupport::manifestJSON;
using testsupport::modeOf;
using testsupport::publishManifest;
using testsupport::readFile;
using testsupport::sha256Hex;
using testsupport::Signer;
using testsupport::tarArchive;
using testsupport::TarItem;
using testsupport::zipArchive;
using testsupport::ZipItem;

constexpr std::string_view kNew = "2026.1.1.2";
const std::string kNewProgram = "#!/bin/sh\necho new\n";

// Keeps the error and the printed text apart, so a test can require that a failure printed
// nothing.
struct Outcome {
  std::string error;  // empty on success
  std::string out;
};

// The error is taken from the returned status, so this sees what the command hands to its caller
// and not how that is shown to the user.
Outcome updateWith(const UpdateSetup& setup, const std::vector<std::string>& argv) {
  Result<cmdline::Args> args = testsupport::parseArgs(argv);
  EXPECT_TRUE(args.ok());
  std::ostringstream out;
  Status s = updateCommandWith(setup, *args, out);
  return {s ? "" : s.error().message(), out.str()};
}

class UpdateCommandTest : public ::testing::Test {
 protected:
  Outcome update(const std::vector<std::string>& argv = {}) { return updateWith(stand.setup, argv); }

  devserver::World& world() { return stand.server.world(); }
  // Error messages name the full address, whose port differs between runs, so expected texts are
  // built from this.
  std::string downloads() { return stand.server.URL() + "/downloads/"; }

  testsupport::ReleaseStand stand;
};

TEST(UpdateCommand, InstallsANewerReleaseFromEitherArchiveKind) {
  const struct {
    std::string archive;
    std::vector<std::string> args;
  } cases[] = {
      {kTarName, {}},
      {kZipName, {}},
      {kTarName, {"--check=TRUE"}},  // only the exact text "true" turns the flag on
      {kZipName, {"--check=yes"}},
  };
  for (const auto& c : cases) {
    // A new stand for every case, because a successful install replaces the program and leaves a
    // .old copy behind.
    testsupport::ReleaseStand s;
    s.publish(kNew, kNewProgram, c.archive);
    // This reading and the one after the command bracket the recorded check time.
    const auto before = std::chrono::system_clock::now();
    Outcome o = updateWith(s.setup, c.args);
    const auto after = std::chrono::system_clock::now();

    EXPECT_EQ(o.error, "") << c.archive;
    EXPECT_EQ(o.out, "Updated brindlekeep from 2026.1.1.1 to 2026.1.1.2.\n") << c.archive;
    EXPECT_EQ(readFile(s.exe), kNewProgram);
    EXPECT_EQ(modeOf(s.exe), 0755u);
    EXPECT_EQ(readFile(s.exe + ".old"), testsupport::ReleaseStand::kOldProgram);
    // The exact listing shows that the temporary copy of the new program is gone, not merely that
    // the two expected files exist.
    EXPECT_EQ(testsupport::listDir(s.tmp / "bin"),
              (std::vector<std::string>{"brindlekeep", "brindlekeep.old"}));
    const LastCheck last = loadUpdateState();
    EXPECT_EQ(last.latest, kNew);
    // An ASSERT because the next line reads the value, which must not happen on an empty optional.
    ASSERT_TRUE(last.checkedAt.has_value());
    EXPECT_TRUE(*last.checkedAt >= before && *last.checkedAt <= after);
  }
}

TEST_F(UpdateCommandTest, CheckOnlyTellsAndRecords) {
  stand.publish(kNew, kNewProgram);
  Outcome o = update({"--check"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(
      o.out,
      "brindlekeep 2026.1.1.2 is available (you have 2026.1.1.1). Run `brindlekeep update` to install it.\n");
  EXPECT_TRUE(stand.untouched());
  EXPECT_EQ(loadUpdateState().latest, kNew);
  // The archive itself was never fetched.
  for (const devserver::Request& r : stand.server.requests()) EXPECT_NE(r.path, "/downloads/" + kTarName);
}

TEST_F(UpdateCommandTest, SameOrOlderReleaseIsTheLatest) {
  // Versions are compared part by part as numbers. 2026.01.1.1.0 equals the running 2026.1.1.1,
  // since leading zeros and a trailing zero part change nothing; 2025.12.31.99 is older by its
  // first part; 2026.1.1 is older because it lacks the final 1.
  for (std::string_view offered : {"2026.1.1.1", "2026.01.1.1.0", "2025.12.31.99", "2026.1.1"}) {
    stand.publish(offered, kNewProgram);
    Outcome o = update();
    EXPECT_EQ(o.error, "") << offered;
    EXPECT_EQ(o.out, "brindlekeep 2026.1.1.1 is the latest version.\n") << offered;
    EXPECT_TRUE(stand.untouched());
    // The version is recorded as the manifest spells it, zeros included.
    EXPECT_EQ(loadUpdateState().latest, offered);
  }
}

TEST_F(UpdateCommandTest, PackageManagerInstallsGetTheirCommand) {
  stand.publish(kNew, kNewProgram);
  // With no packaging set, the Cellar directory in the path is what marks this program as
  // installed by Homebrew.
  const std::string cellar = stand.tmp / "Cellar/brindlekeep/2026.1.1.1/bin/brindlekeep";
  std::filesystem::create_directories(stand.tmp / "Cellar/brindlekeep/2026.1.1.1/bin");
  testsupport::writeFile(cellar, testsupport::ReleaseStand::kOldProgram, 0755);
  const struct {
    std::string packaging, exe, name, command;
  } cases[] = {
      {"deb", stand.exe, "apt", "sudo apt update && sudo apt install --only-upgrade brindlekeep"},
      {"rpm", stand.exe, "dnf", "sudo dnf upgrade --refresh brindlekeep"},
      {"", cellar, "Homebrew", "brew upgrade brindlekeep"},
      // A package manager's directory is not ours to write: that is never the reason given.
      {"deb", "/proc/brindlekeep", "apt", "sudo apt update && sudo apt install --only-upgrade brindlekeep"},
  };
  for (const auto& c : cases) {
    stand.setup.packaging = c.packaging;
    // Copies the path into the function, so the setup does not refer to the loop variable after
    // its iteration.
    stand.setup.executable = [exe = c.exe]() -> Result<std::string> { return exe; };
    // Both forms give the same text, because the package manager answer is chosen before the flag
    // is looked at.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--check"}}) {
      Outcome o = update(args);
      EXPECT_EQ(o.error, "") << c.name;
      EXPECT_EQ(o.out, "brindlekeep 2026.1.1.2 is available (you have 2026.1.1.1). It was installed with " +
                           c.name + ", so update it with:\n  " + c.command + "\n");
    }
  }
  EXPECT_TRUE(stand.untouched());
  EXPECT_EQ(readFile(cellar), testsupport::ReleaseStand::kOldProgram);
}

TEST_F(UpdateCommandTest, AnUnwritableDirectoryBlocksOnlyTheInstall) {
  stand.publish(kNew, kNewProgram);
  // Not even root may create files in /proc.
  stand.setup.executable = []() -> Result<std::string> { return std::string("/proc/brindlekeep"); };
  EXPECT_EQ(update().error,
            "/proc can't be written: run `brindlekeep update` from an administrator terminal");
  // The check succeeded and was recorded; only the install was refused.
  EXPECT_EQ(loadUpdateState().latest, kNew);
  EXPECT_EQ(
      update({"--check"}).out,
      "brindlekeep 2026.1.1.2 is available (you have 2026.1.1.1). Run `brindlekeep update` to install it.\n");
}

TEST_F(UpdateCommandTest, BuildsThatCannotUpdateSayWhyWithoutAsking) {
  stand.publish(kNew, kNewProgram);
  // The row with version dev and no key shows the order: the version is judged first. Keys of " ,
  // ," split into blank entries and count as none.
  const struct {
    std::string version, keys, want;
  } cases[] = {
      {"dev", stand.setup.keys,
       "this brindlekeep (version dev) was built from source, so it can't update itself"},
      {"v2026.1", stand.setup.keys,
       "this brindlekeep (version v2026.1) was built from source, so it can't update itself"},
      {"2026", stand.setup.keys,
       "this brindlekeep (version 2026) was built from source, so it can't update itself"},
      {"dev", "", "this brindlekeep (version dev) was built from source, so it can't update itself"},
      {"2026.1.1.1", "", "this build of brindlekeep has no update signing key, so it can't update itself"},
      {"2026.1.1.1", " , ,",
       "this build of brindlekeep has no update signing key, so it can't update itself"},
  };
  for (const auto& c : cases) {
    stand.setup.version = c.version;
    stand.setup.keys = c.keys;
    Outcome o = update();
    EXPECT_EQ(o.error, c.want);
    EXPECT_EQ(o.out, "");
  }
  stand.setup.version = testsupport::ReleaseStand::kVersion;
  // A key that is not blank gets past the key test, so the command goes on to look for the
  // program's path. Its contents don't matter, since no signature is checked here.
  stand.setup.keys = "x";
  stand.setup.executable = []() -> Result<std::string> {
    return Error("readlink: no such file or directory");
  };
  EXPECT_EQ(update().error,
            "could not find the running brindlekeep binary: readlink: no such file or directory");

  // Covers all the refusals above at once: none of them reached the release server.
  EXPECT_TRUE(stand.server.requests().empty());
  EXPECT_TRUE(stand.untouched());
  EXPECT_FALSE(exists(stand.tmp / "cfg/update.json"));
}

TEST_F(UpdateCommandTest, ManifestThatCannotBeTrustedChangesNothing) {
  const std::string archive = testsupport::archiveOf(kTarName, kNewProgram);
  // The archive itself is good and available, so only the manifest can be what stops the update.
  world().downloads[kTarName] = archive;
  const std::string good = manifestJSON(kNew, {entryFor(kTarName, archive)});
  const std::string signature = stand.key.sign(good);
  std::string bumped = good;
  // The text 2026.1.1.2 has ten characters, so offset 9 is its last digit. This turns it into
  // 2026.1.1.3 and leaves the length and the JSON intact.
  bumped[bumped.find("2026.1.1.2") + 9] = '3';
  Signer stranger;
  // Produces well-formed base64 that decodes to exactly n bytes, so these rows test the length of
  // the signature and not its encoding.
  auto sigOfLength = [](size_t n) {
    const std::string raw(n, '\x01');
    return encoding::encodeBase64({reinterpret_cast<const uint8_t*>(raw.data()), raw.size()},
                                  encoding::Base64::kStandard);
  };
  const std::string prefix = "could not check for updates: ";
  const std::string badSig = prefix + "the update manifest's signature is not valid";
  // The last two rows carry a valid signature over unusable text: they get past the signature
  // check and fail on what the manifest says.
  const struct {
    const char* what;
    std::string manifest, signature;
    std::string want;
  } cases[] = {
      {"one byte added after signing", good + " ", signature, badSig},
      {"one byte changed", bumped, signature, badSig},
      {"signed by an unknown key", good, stranger.sign(good), badSig},
      {"signature of 63 bytes", good, sigOfLength(63), badSig},
      {"signature of 65 bytes", good, sigOfLength(65), badSig},
      {"signature not base64", good, "not base64!", badSig},
      {"signature without padding", good, signature.substr(0, signature.find('=')), badSig},
      {"signed text that is not a manifest", "[1,2]", stand.key.sign("[1,2]"),
       prefix + "the update manifest is malformed: json: the document must be an object, not an array"},
      {"signed version that is no version", manifestJSON("v2026.2", {}),
       stand.key.sign(manifestJSON("v2026.2", {})),
       prefix + "the update manifest has an invalid version \"v2026.2\""},
  };
  for (const auto& c : cases) {
    world().downloads["manifest.json"] = c.manifest;
    world().downloads["manifest.json.sig"] = c.signature;
    Outcome o = update();
    EXPECT_EQ(o.error, c.want) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_TRUE(stand.untouched()) << c.what;
    // The version is saved only once a manifest has been accepted, so a rejected one leaves no
    // trace.
    EXPECT_FALSE(exists(stand.tmp / "cfg/update.json")) << c.what;
  }
}

TEST_F(UpdateCommandTest, ReleaseServerFailuresAreReportedAsACheckThatFailed) {
  stand.publish(kNew, kNewProgram);
  // The manifest is still served, so the failure comes from the second request.
  world().downloads.erase("manifest.json.sig");
  EXPECT_EQ(update().error, "could not check for updates: " + downloads() + "manifest.json.sig returned 404");

  stand.publish(kNew, kNewProgram);
  // The redirect is reported as a plain status and not followed, so /downloads/other.json need not
  // exist.
  stand.server.override("GET", "/downloads/manifest.json", [](const devserver::Request&) {
    return devserver::redirect(302, "/downloads/other.json");
  });
  EXPECT_EQ(update().error, "could not check for updates: " + downloads() + "manifest.json returned 302");
  // The override would otherwise answer the next request for the manifest in place of the
  // oversized text.
  stand.server.clearOverrides();

  // One byte more than 1 MiB (1048576). The old signature is still in place, but the size is
  // refused before it matters.
  world().downloads["manifest.json"] = std::string(1048577, ' ');
  EXPECT_EQ(update().error, "could not check for updates: manifest.json is larger than expected");

  // Port 1 of this machine is expected to have no listener, so the connection itself fails.
  stand.setup.source = [] { return update::newSource("http://127.0.0.1:1", "brindlekeep-cli/2026.1.1.1"); };
  const std::string err = update().error;
  // Compares just the start, because the rest is the system's own wording.
  EXPECT_TRUE(err.starts_with("could not check for updates: could not reach http://127.0.0.1:1: ")) << err;

  EXPECT_TRUE(stand.untouched());
  EXPECT_FALSE(exists(stand.tmp / "cfg/update.json"));
}

// Archives that must never be installed, each served in place of the real one.
TEST_F(UpdateCommandTest, ArchivesThatFailLeaveTheProgramAsItWas) {
  auto tarOf = [](std::vector<TarItem> items) { return gzipped(tarArchive(items)); };
  // The type is the tar header's flag: '0' is a regular file, '5' a directory and '2' a symbolic
  // link.
  auto tarItem = [](std::string name, std::string data, char type = '0') {
    TarItem i;
    i.name = std::move(name);
    i.data = std::move(data);
    i.type = type;
    return i;
  };
  // For zip entries made on Unix, the upper 16 bits of the external attributes hold the file mode.
  // 0100755 is a regular file, 040755 a directory and 0120777 a symbolic link.
  auto zipItem = [](std::string name, std::string data, uint32_t mode) {
    ZipItem i;
    i.name = std::move(name);
    i.data = std::move(data);
    i.externalAttributes = mode << 16;
    return i;
  };
  const std::string good = testsupport::archiveOf(kTarName, kNewProgram);
  const std::string tarMissing = kTarName + " does not contain brindlekeep";
  const std::string zipMissing = kZipName + " does not contain brindlekeep";
  // Declares 314572801 bytes, one more than 300 MiB, while holding only the short script. Method 0
  // means stored without compression.
  ZipItem oversized = zipItem("brindlekeep", kNewProgram, 0100755);
  oversized.method = 0;
  oversized.size = 314572801;

  // An empty "described" means the signed entry fits the served bytes, so the download is accepted
  // and the unpacking has to refuse it. The last rows fill it in to make the two differ: one byte
  // less fails the checksum, one byte more fails on size.
  const struct {
    const char* what;
    std::string name;
    std::string served;     // what the release server sends
    std::string described;  // what the signed entry describes (size and checksum)
    std::string want;
  } cases[] = {
      {"a directory named like the program", kTarName, tarOf({tarItem("brindlekeep", "", '5')}), "",
       tarMissing},
      {"a symbolic link named like the program", kTarName,
       tarOf({tarItem("brindlekeep", "", '2'), tarItem("other", kNewProgram)}), "", tarMissing},
      {"the program inside a directory", kTarName, tarOf({tarItem("bin/brindlekeep", kNewProgram)}), "",
       tarMissing},
      {"a zip directory named like the program", kZipName, zipArchive({zipItem("brindlekeep", "", 040755)}),
       "", zipMissing},
      {"a zip symbolic link named like the program", kZipName,
       zipArchive({zipItem("brindlekeep", "/bin/sh", 0120777)}), "", zipMissing},
      {"the zip's program inside a directory", kZipName,
       zipArchive({zipItem("x/brindlekeep", kNewProgram, 0100755)}), "", zipMissing},
      {"a program over the size cap", kZipName, zipArchive({oversized}), "",
       "the binary in the update archive is too large"},
      {"not an archive", kTarName, "this is not gzip data at all", "", "gzip: incorrect header check"},
      {"a gzip stream cut short", kTarName, good.substr(0, good.size() / 2), "",
       "gzip: unexpected end of compressed data"},
      {"a different checksum", kTarName, good, testsupport::archiveOf(kTarName, "#!/bin/sh\necho evil\n"),
       kTarName + " does not match the checksum in the signed manifest"},
      {"a short download", kTarName, good.substr(0, good.size() - 1), good,
       kTarName + " does not match the checksum in the signed manifest"},
      {"a longer download", kTarName, good + "x", good, kTarName + " is larger than expected"},
  };
  for (const auto& c : cases) {
    const std::string& described = c.described.empty() ? c.served : c.described;
    publishManifest(world(), stand.key, manifestJSON(kNew, {entryFor(c.name, described)}));
    // Cuts the server down to the manifest, its signature and this row's archive. The list on the
    // right is built in full before the assignment, so the two entries are read from the old map
    // while they still exist.
    world().downloads = {{"manifest.json", world().downloads["manifest.json"]},
                         {"manifest.json.sig", world().downloads["manifest.json.sig"]},
                         {c.name, c.served}};
    Outcome o = update();
    EXPECT_EQ(o.error, "could not update: " + c.want) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_TRUE(stand.untouched()) << c.what;
    EXPECT_EQ(loadUpdateState().latest, kNew) << c.what;  // the check itself succeeded
  }
}

TEST_F(UpdateCommandTest, EntriesThatFailBeforeAnyDownload) {
  const std::string archive = testsupport::archiveOf(kTarName, kNewProgram);
  world().downloads[kTarName] = archive;
  update::File other = entryFor(kTarName, archive);
  other.OS = "plan9";
  update::File upper = entryFor(kTarName, archive);
  // The cast to unsigned char is needed because std::toupper is undefined for negative values.
  for (char& ch : upper.SHA256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string platform = std::string(buildinfo::kBuildOS) + "/" + std::string(buildinfo::kBuildArch);
  // In the second row a usable entry for the same platform follows the malformed one. The first
  // match decides and there is no fallback to the next.
  const struct {
    const char* what;
    std::vector<update::File> files;
    std::string want;
  } cases[] = {
      {"no entry for this platform", {other}, "no build of version 2026.1.1.2 is published for " + platform},
      {"an upper-case checksum",
       {upper, entryFor(kTarName, archive)},
       "the update manifest's entry for " + platform + " is malformed"},
  };
  for (const auto& c : cases) {
    publishManifest(world(), stand.key, manifestJSON(kNew, c.files));
    // Makes the search below cover this row's requests alone.
    stand.server.clearRequests();
    EXPECT_EQ(update().error, "could not update: " + c.want) << c.what;
    // The entry is judged before any download, so the archive must not have been asked for
    // although the server has it.
    for (const devserver::Request& r : stand.server.requests()) EXPECT_NE(r.path, "/downloads/" + kTarName);
    EXPECT_TRUE(stand.untouched()) << c.what;
  }
}

TEST_F(UpdateCommandTest, ARedirectedArchiveIsNotFollowed) {
  stand.publish(kNew, kNewProgram);
  stand.server.override("GET", "/downloads/" + kTarName, [](const devserver::Request&) {
    // Points at a file that does exist. Had the redirect been followed, the error would concern
    // the wrong contents and not the 302.
    return devserver::redirect(302, "/downloads/manifest.json");
  });
  EXPECT_EQ(update().error, "could not update: " + downloads() + kTarName + " returned 302");
  EXPECT_TRUE(stand.untouched());
}

}  // namespace
}  // namespace bk::selfupdate
