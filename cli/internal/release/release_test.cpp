#include "release/release.h"

#include <gtest/gtest.h>

#include "devserver/forge/forge.h"
#include "release/key_file.h"
#include "testing/files.h"
#include "testing/release_stand.h"
#include "testing/releases.h"

namespace bk::release {
namespace {

using testsupport::readFile;
using testsupport::sha256Hex;

class ReleaseFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::writeFile(linux, testsupport::archiveOf("x.tar.gz", "#!/bin/sh\necho new\n"));
    testsupport::ZipItem exe;
    exe.name = "brindlekeep.exe";
    exe.data = "MZ new";
    testsupport::writeFile(windows, testsupport::zipArchive({exe}));
    testsupport::writeFile(deb, "!<arch>\n");
  }

  Result<update::Manifest> make(const std::vector<std::string>& files) {
    return makeRelease(files, info, key.get());
  }

  testsupport::TempDir dir;
  std::string linux = dir / "brindlekeep_linux_amd64.tar.gz";
  std::string windows = dir / "brindlekeep_windows_amd64.zip";
  std::string deb = dir / "brindlekeep_2026.1.1.2_amd64.deb";
  ReleaseInfo info{"2026.1.1.2", "0123abc", "2026-01-01T00:00:00Z"};
  crypto::PrivateKey key = devserver::ed25519KeyFromSeed(crypto::asBytes("release test key, thirty-two b.."));
  std::string keys = publicKeyText(key.get());
};

TEST_F(ReleaseFolder, TheManifestListsTheArchivesAndTheProgramAcceptsIt) {
  auto made = make({windows, deb, linux});
  ASSERT_TRUE(made) << made.error().message();
  const std::string l = readFile(linux), w = readFile(windows);
  const std::string manifest = readFile(dir / "manifest.json");
  EXPECT_EQ(manifest,
            "{\n"
            "  \"version\": \"2026.1.1.2\",\n"
            "  \"commit\": \"0123abc\",\n"
            "  \"builtAt\": \"2026-01-01T00:00:00Z\",\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"name\": \"brindlekeep_linux_amd64.tar.gz\",\n"
            "      \"os\": \"linux\",\n"
            "      \"arch\": \"amd64\",\n"
            "      \"size\": " +
                std::to_string(l.size()) +
                ",\n"
                "      \"sha256\": \"" +
                sha256Hex(l) +
                "\"\n"
                "    },\n"
                "    {\n"
                "      \"name\": \"brindlekeep_windows_amd64.zip\",\n"
                "      \"os\": \"windows\",\n"
                "      \"arch\": \"amd64\",\n"
                "      \"size\": " +
                std::to_string(w.size()) +
                ",\n"
                "      \"sha256\": \"" +
                sha256Hex(w) +
                "\"\n"
                "    }\n"
                "  ]\n"
                "}\n");
  const std::string signature = readFile(dir / "manifest.json.sig");
  EXPECT_EQ(signature,
            devserver::Base64(devserver::ed25519Sign(key.get(), crypto::asBytes(manifest))) + "\n");
  // The program's own check, with the key built in.
  auto verified = update::verify(manifest, signature, " , " + keys);
  ASSERT_TRUE(verified) << verified.error().message();
  EXPECT_EQ(verified->fileFor("windows", "amd64")->Name, "brindlekeep_windows_amd64.zip");
  EXPECT_EQ(readFile(dir / "SHA256SUMS"),
            sha256Hex("!<arch>\n") + "  brindlekeep_2026.1.1.2_amd64.deb\n" + sha256Hex(l) +
                "  brindlekeep_linux_amd64.tar.gz\n" + sha256Hex(w) + "  brindlekeep_windows_amd64.zip\n" +
                sha256Hex(manifest) + "  manifest.json\n" + sha256Hex(signature) + "  manifest.json.sig\n");
  EXPECT_EQ(testsupport::modeOf(dir / "manifest.json"), 0600u);
  EXPECT_TRUE(checkRelease(dir.path(), keys));
}

TEST_F(ReleaseFolder, FilesTheProgramWouldRefuseAreRefused) {
  testsupport::TempDir elsewhere;
  const auto archive = [&](const std::string& path) {
    testsupport::writeFile(path, readFile(linux));
    return path;
  };
  const std::string misnamed =
      ": the program takes only archives named brindlekeep_<os>_<arch>.tar.gz or .zip";
  const struct {
    const char* what;
    std::vector<std::string> files;
    std::string want;
  } cases[] = {
      {"no prefix", {archive(dir / "linux_amd64.tar.gz")}, "linux_amd64.tar.gz" + misnamed},
      {"no arch", {archive(dir / "brindlekeep_linux.tar.gz")}, "brindlekeep_linux.tar.gz" + misnamed},
      {"upper case",
       {archive(dir / "brindlekeep_Linux_amd64.tar.gz")},
       "brindlekeep_Linux_amd64.tar.gz: the program would refuse this archive: the update manifest's entry "
       "for "
       "Linux/amd64 is malformed"},
      {"a version in the name",
       {archive(dir / "brindlekeep_linux_amd64_1.2.zip")},
       "brindlekeep_linux_amd64_1.2.zip: the program would refuse this archive: the update manifest's entry "
       "for "
       "linux/amd64_1.2 is malformed"},
      {"two for one platform",
       {linux, archive(dir / "brindlekeep_linux_amd64.zip")},
       "brindlekeep_linux_amd64.zip and brindlekeep_linux_amd64.tar.gz are both for linux/amd64, and the "
       "program only ever takes the first"},
      {"two folders",
       {linux, archive(elsewhere / "brindlekeep_darwin_arm64.tar.gz")},
       elsewhere / "brindlekeep_darwin_arm64.tar.gz is not in " + dir.path() +
           ": a release is made in the one folder that holds its files"},
      {"a file the tool writes",
       {linux, archive(dir / "SHA256SUMS")},
       dir / "SHA256SUMS: the release tool writes this file itself"},
      {"no archive", {deb}, "a release needs at least one archive (.tar.gz or .zip)"},
  };
  for (const auto& c : cases) {
    auto made = make(c.files);
    ASSERT_FALSE(made) << c.what;
    EXPECT_EQ(made.error().message(), c.want) << c.what;
  }

  testsupport::writeFile(dir / "brindlekeep_linux_amd64.tar.gz", "");
  auto empty = make({linux});
  ASSERT_FALSE(empty);
  EXPECT_EQ(
      empty.error().message(),
      "brindlekeep_linux_amd64.tar.gz: the program would refuse this archive: the update manifest's entry "
      "for linux/amd64 is malformed");
  info.version = "v2026.1";
  auto badVersion = make({windows});
  ASSERT_FALSE(badVersion);
  EXPECT_EQ(badVersion.error().message(),
            "\"v2026.1\" is no release version: two or more parts separated by \".\", each 1 to 9 digits");
  EXPECT_FALSE(testsupport::exists(dir / "manifest.json"));
}

TEST_F(ReleaseFolder, TheCheckFailsWhereTheProgramWould) {
  ASSERT_TRUE(make({linux, windows}));
  const std::string manifest = readFile(dir / "manifest.json");
  const std::string signature = readFile(dir / "manifest.json.sig");
  const std::string archive = readFile(linux);
  crypto::PrivateKey stranger = devserver::newEd25519Key();
  const std::string strangerSignature =
      devserver::Base64(devserver::ed25519Sign(stranger.get(), crypto::asBytes(manifest))) + "\n";
  std::string altered = archive;
  altered[altered.size() / 2] ^= 1;
  const struct {
    const char* what;
    std::string manifest, signature, archive;
    std::string want;
  } cases[] = {
      {"signed by another key", manifest, strangerSignature, archive,
       "the update manifest's signature is not valid"},
      {"manifest changed after signing", manifest + " ", signature, archive,
       "the update manifest's signature is not valid"},
      {"archive changed", manifest, signature, altered,
       "brindlekeep_linux_amd64.tar.gz does not match the checksum in the signed manifest"},
      {"archive shorter", manifest, signature, archive.substr(1),
       "brindlekeep_linux_amd64.tar.gz does not match the checksum in the signed manifest"},
  };
  for (const auto& c : cases) {
    testsupport::writeFile(dir / "manifest.json", c.manifest);
    testsupport::writeFile(dir / "manifest.json.sig", c.signature);
    testsupport::writeFile(linux, c.archive);
    auto checked = checkRelease(dir.path(), keys);
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error().message(), c.want) << c.what;
  }

  // An archive without the program in it is never signed, nor is a broken one.
  testsupport::TarItem readme;
  readme.name = "README";
  testsupport::writeFile(linux, testsupport::gzipped(testsupport::tarArchive({readme})));
  auto made = make({linux, windows});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message(), "brindlekeep_linux_amd64.tar.gz does not contain brindlekeep");
  testsupport::writeFile(linux, archive.substr(0, archive.size() / 2));
  made = make({linux, windows});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message(),
            "brindlekeep_linux_amd64.tar.gz: gzip: unexpected end of compressed data");
  EXPECT_EQ(readFile(dir / "manifest.json"), manifest);  // as the last case left it
}

}  // namespace
}  // namespace bk::release
