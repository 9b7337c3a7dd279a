/*
 * Checks the saved record from the outside: exact file bytes, modes, error texts and what is left
 * in the directory. The fixture points BRINDLEKEEP_CONFIG_DIR at a path inside a temporary
 * directory, and the code under test finds it through the environment. That path does not exist at
 * first, so each test decides whether it is missing, a directory or a link.
 */
#include "config/credentials.h"

#include <gtest/gtest.h>

#include "testing/files.h"

namespace bk::config {
namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

Credentials sample() {
  Credentials c;
  c.Server = "https://keep.example.com";
  c.Token = "device-token";
  c.UserID = "0190b2a4-7c1e-7f00-8000-000000000001";
  c.Email = "ada&bob@example.com";
  c.Name = "Ada <Admin>";
  c.Keys = {"pub", "sign", "bind"};
  c.PrivateKeys = "cHJpdmF0ZQ==";
  return c;
}

// Stops before the closing brace, so that a test can end the object there or add the "insecure"
// member first.
constexpr std::string_view kSampleFile = R"({
  "server": "https://keep.example.com",
  "token": "device-token",
  "userId": "0190b2a4-7c1e-7f00-8000-000000000001",
  "email": "ada\u0026bob@example.com",
  "name": "Ada \u003cAdmin\u003e",
  "keys": {
    "publicKey": "pub",
    "signingPublicKey": "sign",
    "keyBindingSignature": "bind"
  },
  "privateKeys": "cHJpdmF0ZQ==")";

class CredentialsTest : public ::testing::Test {
 protected:
  TempDir tmp;
  // Members are initialized in the order declared: cfg needs tmp, and env and file need cfg, so
  // the order must stay.
  std::string cfg = tmp / "cfg";
  ScopedEnv env{"BRINDLEKEEP_CONFIG_DIR", cfg};
  std::string file = cfg + "/credentials.json";
};

TEST_F(CredentialsTest, SavedFileIsExactAndLoadsBackEqual) {
  Result<std::string> path = saveCredentials(sample());
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, file);
  EXPECT_EQ(testsupport::readFile(file), std::string(kSampleFile) + "\n}");
  EXPECT_EQ(testsupport::modeOf(file), 0600u);
  EXPECT_EQ(testsupport::modeOf(cfg), 0700u);
  Result<Credentials> loaded = loadCredentials();
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(*loaded == sample());

  // A false Insecure is left out of the file, as the first save showed; a true one is written as
  // the last member.
  Credentials insecure = sample();
  insecure.Insecure = true;
  ASSERT_TRUE(saveCredentials(insecure));
  EXPECT_EQ(testsupport::readFile(file), std::string(kSampleFile) + ",\n  \"insecure\": true\n}");
  loaded = loadCredentials();
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(*loaded == insecure);
  // Two saves leave one file: the second replaced the first and no temporary file stayed behind.
  EXPECT_EQ(testsupport::listDir(cfg), std::vector<std::string>{"credentials.json"});
}

TEST_F(CredentialsTest, MemberNamesMatchWithoutRegardToCase) {
  ASSERT_EQ(::mkdir(cfg.c_str(), 0700), 0);
  // Also shows that an unknown member is ignored and that absent ones, such as "email", do not
  // make the record unusable.
  testsupport::writeFile(file, R"({"SERVER":"https://s","Token":"t","KEYS":{"PUBLICKEY":"p"},"extra":1})");
  Result<Credentials> loaded = loadCredentials();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Server, "https://s");
  EXPECT_TRUE(loaded->Token == "t");
  EXPECT_EQ(loaded->Keys.PublicKey, "p");
}

TEST_F(CredentialsTest, UnusableFilesReadAsNotSignedIn) {
  const std::string_view contents[] = {
      "",
      "null",
      "{}",
      R"({"token":""})",
      R"({"token":null})",
      "not json",
      "[1]",
      R"({"token":5})",
      R"({"server":"https://s","keys":"nope","token":"t"})",
  };
  // No directory at all, then no file.
  for (int i = 0; i < 2; ++i) {
    // The mkdir that ends the first pass sets up the second. After the second pass it fails
    // because the directory exists, which does no harm.
    Result<Credentials> r = loadCredentials();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(kNotSignedIn));
    EXPECT_EQ(r.error().message(), "not signed in: run `brindlekeep login` first");
    ::mkdir(cfg.c_str(), 0700);
  }
  for (std::string_view content : contents) {
    // The last two contents do hold a token member or a valid token, but a member of the wrong
    // type spoils the whole record.
    testsupport::writeFile(file, content);
    Result<Credentials> r = loadCredentials();
    ASSERT_FALSE(r) << content;
    EXPECT_TRUE(r.error().is(kNotSignedIn)) << content;
    EXPECT_EQ(r.error().message(), "not signed in: run `brindlekeep login` first");
  }
}

TEST_F(CredentialsTest, LinksAndDirectoriesAreRefusedNotIgnored) {
  ASSERT_EQ(::mkdir(cfg.c_str(), 0700), 0);
  // The link's target is a usable record, so following the link would show up as a successful
  // load.
  testsupport::writeFile(tmp / "real.json", R"({"token":"t"})");
  ASSERT_EQ(::symlink((tmp / "real.json").c_str(), file.c_str()), 0);
  Result<Credentials> r = loadCredentials();
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().is(kNotSignedIn));
  EXPECT_EQ(r.error().message(), file + " is not a regular file");

  ::unlink(file.c_str());
  ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
  r = loadCredentials();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), file + " is not a regular file");
}

TEST_F(CredentialsTest, SavingThroughALinkedDirectoryFails) {
  ASSERT_EQ(::mkdir((tmp / "real").c_str(), 0700), 0);
  // prepareDir accepts the path as existing and then refuses it as a link, before anything is
  // written; the empty listing below confirms that.
  ASSERT_EQ(::symlink((tmp / "real").c_str(), cfg.c_str()), 0);
  Result<std::string> r = saveCredentials(sample());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), cfg + " is not a directory: credentials are not saved through links");
  EXPECT_TRUE(testsupport::listDir(tmp / "real").empty());
}

TEST_F(CredentialsTest, DeleteRemovesFileAndStrayTemporariesOnly) {
  ASSERT_TRUE(saveCredentials(sample()));
  // The first three names must go, whatever their age. The others stay: one does not end in
  // ".tmp", and two do not start with "credentials-".
  for (const char* name : {"credentials-123.tmp", "credentials-.tmp", "credentials.json.tmp",
                           "known-identities.json", "credentials-1.tmp.bak", "update.json-9.tmp"}) {
    testsupport::writeFile(cfg + "/" + name, "x");
  }
  ASSERT_TRUE(deleteCredentials());
  EXPECT_EQ(
      testsupport::listDir(cfg),
      (std::vector<std::string>{"credentials-1.tmp.bak", "known-identities.json", "update.json-9.tmp"}));
  ASSERT_TRUE(deleteCredentials());  // nothing left to delete
  Result<Credentials> r = loadCredentials();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(kNotSignedIn));
}

TEST_F(CredentialsTest, DeleteWithoutADirectoryCreatesNothing) {
  // Deleting uses dir() and not prepareDir(), which would have created the directory.
  ASSERT_TRUE(deleteCredentials());
  EXPECT_FALSE(testsupport::exists(cfg));
}

TEST_F(CredentialsTest, DeleteFailureLeavesEverythingInPlace) {
  ASSERT_EQ(::mkdir(cfg.c_str(), 0700), 0);
  // A directory in the record's place makes its removal fail with something other than "not
  // found", so deletion stops before the temporary files.
  ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
  testsupport::writeFile(cfg + "/credentials-5.tmp", "x");
  Status s = deleteCredentials();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "remove " + file + ": is a directory");
  EXPECT_TRUE(testsupport::exists(cfg + "/credentials-5.tmp"));
}

}  // namespace
}  // namespace bk::config
