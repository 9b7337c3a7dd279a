/*
 * Runs target() against real link files in a temporary directory. A test writes the link it needs
 * with link(), then from() parses the flags and resolves them one directory further down, so a
 * link that is used was found in the parent. The last test varies the file's owner and mode.
 */
#include "session/target.h"

#include <gtest/gtest.h>

#include "testing/args.h"
#include "testing/files.h"

namespace bk::session {
namespace {

using testsupport::ScopedCwd;
using testsupport::ScopedEnv;
using testsupport::TempDir;

constexpr const char* kProject = "0190b2a4-7c1e-7f00-8000-000000000001";
constexpr const char* kEnv = "0190b2a4-7c1e-7f00-8000-000000000002";

class TargetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkdir((tmp / "sub").c_str(), 0700), 0); }
  void link(std::string_view content) { testsupport::writeFile(tmp / ".brindlekeep.json", content); }
  Result<Target> from(std::vector<std::string> argv) {
    ScopedCwd cwd(tmp / "sub");
    Result<cmdline::Args> args = testsupport::parseArgs(argv);
    // Arguments that fail to parse are a mistake in the test, and ASSERT_TRUE cannot be used in a
    // function that returns a value.
    if (!args) std::abort();
    return target(*args);
  }

  // Declared first, since home and linkPath are initialized from it.
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path()};
  std::string linkPath = tmp / ".brindlekeep.json";
  std::string good = std::string(R"({"project":")") + kProject + R"(","environment":")" + kEnv + R"("})";
};

TEST_F(TargetTest, BothFlagsNeverReadTheLink) {
  // Reading this would fail, so success shows the link was left alone.
  link("{ damaged");
  Result<Target> t = from({"--project", "web", "--env", "prod"});
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->project, "web");
  EXPECT_EQ(t->environment, "prod");
  EXPECT_EQ(t->linkPath, "");
}

TEST_F(TargetTest, LinkFillsWhatTheFlagsLeaveOut) {
  link(good);
  Result<Target> t = from({"--env", "staging"});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->project, kProject);
  EXPECT_EQ(t->environment, "staging");
  EXPECT_EQ(t->linkPath, linkPath);

  // An empty value counts as a missing flag, so both ids now come from the link.
  t = from({"--project="});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->project, kProject);
  EXPECT_EQ(t->environment, kEnv);
}

TEST_F(TargetTest, NoLinkReturnsTheFlagsAsTheyAre) {
  Result<Target> t = from({"--project", "web"});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->project, "web");
  EXPECT_EQ(t->environment, "");
  EXPECT_EQ(t->linkPath, "");
}

TEST_F(TargetTest, LinkMustHoldIds) {
  // A name in place of an id, a missing environment, an empty object and null: each gets the
  // message about ids, not the read error.
  const std::string withName = std::string(R"({"project":"web","environment":")") + kEnv + R"("})";
  for (const std::string& content : {withName, std::string(R"({"project":")") + kProject + R"("})",
                                     std::string("{}"), std::string("null")}) {
    link(content);
    Result<Target> t = from({});
    ASSERT_FALSE(t) << content;
    EXPECT_EQ(t.error().message(),
              linkPath + " must hold a project id and an environment id: run `brindlekeep link` again");
  }
}

TEST_F(TargetTest, DamagedLinkIsReportedWithTheFileName) {
  // Valid JSON but not a link, and one flag alone still needs the file.
  link("[1, 2]");
  Result<Target> t = from({"--project", "web"});
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().message().starts_with("could not read .brindlekeep.json: ")) << t.error().message();
  ASSERT_NE(t.error().cause(), nullptr);
}

// A link file planted in a shared directory (the system's temporary directory, a service's
// working directory) would send `set` to an environment of someone else's choosing.
TEST_F(TargetTest, ALinkFileOthersControlIsRefused) {
  const std::string owned =
      linkPath +
      " belongs to another user, so it was not used: pass --project and --env, or run `brindlekeep link` "
      "in a directory of your own";
  const std::string writable =
      linkPath +
      " can be changed by other users, so it was not used: make it writable only by you (chmod go-w), or "
      "pass --project and --env";
  // Write permission for the group (020) or for others (002) is refused, read permission is not:
  // 0644 passes and 0620 fails. For another user's file the owner is reported, even at 0666.
  const struct {
    uid_t owner;
    mode_t mode;
    std::string error;  // empty: the link is used
  } cases[] = {
      {::geteuid(), 0600, ""},
      {::geteuid(), 0644, ""},
      {::geteuid(), 0440, ""},
      {::geteuid(), 0620, writable},
      {::geteuid(), 0602, writable},
      {::geteuid(), 0666, writable},
      {testsupport::kNobody, 0600, owned},
      {testsupport::kNobody, 0644, owned},
      {testsupport::kNobody, 0666, owned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.owner) + " " + std::to_string(c.mode));
    // The skip ends the whole test, so the current user's cases come first and have already run
    // without root.
    if (c.owner != ::geteuid() && ::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    ::unlink(linkPath.c_str());
    // Created afresh, since the previous round may have left a file this user cannot write, such
    // as mode 0440.
    link(good);
    ASSERT_EQ(::chown(linkPath.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(linkPath.c_str(), c.mode), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 01777), 0);  // like /tmp

    Result<Target> t = from({"--env", "staging"});
    if (c.error.empty()) {
      ASSERT_TRUE(t) << t.error().message();
      EXPECT_EQ(t->project, kProject);
      EXPECT_EQ(t->linkPath, linkPath);
    } else {
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error().message(), c.error);
    }
    // Both flags given: the file is never looked at.
    EXPECT_TRUE(from({"--project", "web", "--env", "prod"}));
  }
}

}  // namespace
}  // namespace bk::session
