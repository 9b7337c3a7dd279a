/*
 * Runs findLink and writeLink on a real directory tree under a temporary home. Each test places
 * link files, directories or symbolic links in that tree, then calls findFrom, which enters a
 * directory and turns the result into one string, so that link, path and error are compared
 * together. The writing tests call writeLink from a chosen working directory and check the
 * content, the mode and what else is left in the directory.
 */
#include "config/link.h"

#include <gtest/gtest.h>

#include "testing/files.h"

namespace bk::config {
namespace {

using testsupport::ScopedCwd;
using testsupport::ScopedEnv;
using testsupport::TempDir;

constexpr std::string_view kLinkText = "{\n  \"project\": \"p\",\n  \"environment\": \"e\"\n}\n";

// tmp/
//   home/            ($HOME)
//     repo/.git/
//       a/b/
//     plain/c/
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parents come before children, since mkdir creates one level at a time.
    for (const char* d : {"home", "home/repo", "home/repo/.git", "home/repo/a", "home/repo/a/b", "home/plain",
                          "home/plain/c"}) {
      ASSERT_EQ(::mkdir((tmp / d).c_str(), 0755), 0) << d;
    }
  }
  void link(const std::string& dir, std::string_view content = kLinkText) {
    testsupport::writeFile(dir + "/.brindlekeep.json", content);
  }
  // The link found from `dir`, as "project/environment @ path", or the error text.
  std::string findFrom(const std::string& dir) {
    ScopedCwd cwd(dir);
    Result<FoundLink> r = findLink();
    if (!r) return "error: " + r.error().message();
    // An empty result must carry no path either; the odd text makes any test expecting "none" fail
    // if it does.
    if (!r->link) return r->path.empty() ? "none" : "bad: path without a link";
    return r->link->Project + "/" + r->link->Environment + " @ " + r->path;
  }

  TempDir tmp;
  // Declared after tmp because its initializer uses tmp; members are built in declaration order.
  ScopedEnv home{"HOME", tmp / "home"};
};

TEST_F(LinkTest, FoundInTheRepositoryRootButNotAboveIt) {
  EXPECT_EQ(findFrom(tmp / "home/repo/a/b"), "none");
  link(tmp / "home");
  // From b the search tries b, a and repo, then stops at repo's .git before it reaches home.
  EXPECT_EQ(findFrom(tmp / "home/repo/a/b"), "none");  // above the repository root
  link(tmp / "home/repo");
  EXPECT_EQ(findFrom(tmp / "home/repo/a/b"), "p/e @ " + tmp / "home/repo/.brindlekeep.json");
  link(tmp / "home/repo/a", R"({"project":"p2","environment":"e2"})");
  // The nearer file wins outright; nothing is merged from the one in repo.
  EXPECT_EQ(findFrom(tmp / "home/repo/a/b"), "p2/e2 @ " + tmp / "home/repo/a/.brindlekeep.json");
}

TEST_F(LinkTest, AGitFileAlsoMarksTheRoot) {
  // hasEntry accepts any kind of entry, so a plain file named .git stops the search as a directory
  // does.
  testsupport::writeFile(tmp / "home/plain/.git", "gitdir: elsewhere");
  link(tmp / "home");
  EXPECT_EQ(findFrom(tmp / "home/plain/c"), "none");
}

TEST_F(LinkTest, FoundInTheHomeDirectoryButNotAboveIt) {
  link(tmp.path());
  // No .git lies between c and home, so only the home comparison keeps the search from reaching
  // the link in tmp.
  EXPECT_EQ(findFrom(tmp / "home/plain/c"), "none");
  link(tmp / "home");
  EXPECT_EQ(findFrom(tmp / "home/plain/c"), "p/e @ " + tmp / "home/.brindlekeep.json");
}

TEST_F(LinkTest, HomeGivenThroughALinkStillStopsTheSearch) {
  ASSERT_EQ(::symlink((tmp / "home").c_str(), (tmp / "home-link").c_str()), 0);
  link(tmp.path());
  // Cleaning drops the final slash but leaves home-link, which never equals a directory on the way
  // up from c.
  ScopedEnv viaLink("HOME", tmp / "home-link/");
  EXPECT_EQ(findFrom(tmp / "home/plain/c"), "none");  // the resolved form matches
}

TEST_F(LinkTest, AnUnreadableLinkFileHidesItsParentsWithoutAnError) {
  link(tmp / "home/repo");
  // A directory in the file's place fails to read with something other than not-found, so the
  // valid link in repo is not reached.
  ASSERT_EQ(::mkdir((tmp / "home/repo/a/.brindlekeep.json").c_str(), 0700), 0);
  EXPECT_EQ(findFrom(tmp / "home/repo/a/b"), "none");

  // The target is a valid link file, yet a symbolic link to it is not followed.
  ASSERT_EQ(::symlink((tmp / "home/repo/.brindlekeep.json").c_str(),
                      (tmp / "home/plain/.brindlekeep.json").c_str()),
            0);
  EXPECT_EQ(findFrom(tmp / "home/plain/c"), "none");
}

TEST_F(LinkTest, ReadingRulesAndDamage) {
  // Keys match whatever their case, and unknown ones are skipped.
  link(tmp / "home/repo", R"({"PROJECT":"p","Environment":"e","other":true})");
  EXPECT_EQ(findFrom(tmp / "home/repo"), "p/e @ " + tmp / "home/repo/.brindlekeep.json");
  // null decodes without an error and leaves both ids empty, hence the bare "/" in the result.
  link(tmp / "home/repo", "null");
  EXPECT_EQ(findFrom(tmp / "home/repo"), "/ @ " + tmp / "home/repo/.brindlekeep.json");
  // Cut-off text, a wrong outer type, a wrong field type and an empty file all have to be errors,
  // not "none".
  for (std::string_view damaged : {"{", "[]", R"({"project":1})", ""}) {
    link(tmp / "home/repo", damaged);
    EXPECT_TRUE(findFrom(tmp / "home/repo").starts_with("error: ")) << damaged;
  }
}

TEST_F(LinkTest, WriteLinkReplacesThePrivateFileInTheWorkingDirectory) {
  link(tmp / "home/repo", "{}");
  ScopedCwd cwd(tmp / "home/repo/a");
  // With the mask cleared, the 0600 checked below can only come from the writer. The old mask is
  // restored before the assertions, which may leave the test early.
  const mode_t old = ::umask(0);
  Result<std::string> first = writeLink("p0", "e0");
  Result<std::string> second = writeLink("p", "e");
  ::umask(old);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, ".brindlekeep.json");
  const std::string path = tmp / "home/repo/a/.brindlekeep.json";
  EXPECT_EQ(testsupport::readFile(path), kLinkText);
  EXPECT_EQ(testsupport::modeOf(path), 0600u);
  EXPECT_EQ(testsupport::listDir(tmp / "home/repo/a"), (std::vector<std::string>{".brindlekeep.json", "b"}));
  // The link in the parent directory stays as it was, although findLink would have found it from
  // here.
  EXPECT_EQ(testsupport::readFile(tmp / "home/repo/.brindlekeep.json"), "{}");
}

TEST_F(LinkTest, WriteLinkRefusesADirectoryOrLinkInTheWay) {
  testsupport::writeFile(tmp / "target.json", "keep");
  ASSERT_EQ(::symlink((tmp / "target.json").c_str(), (tmp / "home/plain/.brindlekeep.json").c_str()), 0);
  ASSERT_EQ(::mkdir((tmp / "home/plain/c/.brindlekeep.json").c_str(), 0700), 0);
  // The first directory has a symbolic link in the way, the second a directory.
  for (const char* dir : {"home/plain", "home/plain/c"}) {
    ScopedCwd cwd(tmp / dir);
    Result<std::string> r = writeLink("p", "e");
    ASSERT_FALSE(r) << dir;
    EXPECT_EQ(r.error().message(),
              ".brindlekeep.json is not a regular file: remove it and run `brindlekeep link` again");
  }
  // Nothing was written through the symbolic link, and the refusal left no temporary file.
  EXPECT_EQ(testsupport::readFile(tmp / "target.json"), "keep");
  EXPECT_EQ(testsupport::listDir(tmp / "home/plain"), (std::vector<std::string>{".brindlekeep.json", "c"}));
}

}  // namespace
}  // namespace bk::config
