/*
 * Checks state files in a temporary configuration directory: what a save creates and with which
 * modes, and how loading and saving differ when the directory is a symbolic link.
 */
#include "config/state.h"

#include <gtest/gtest.h>

#include "sys/errno_error.h"
#include "testing/files.h"

namespace bk::config {
namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(State, SavesIntoAFreshDirectoryAndLoadsBack) {
  TempDir tmp;
  // Two levels are missing, so the save has to create the parent as well.
  const std::string cfg = tmp / "missing/cfg";
  ScopedEnv env("BRINDLEKEEP_CONFIG_DIR", cfg);

  Result<std::string> before = loadState("update.json");
  ASSERT_FALSE(before);
  EXPECT_TRUE(before.error().is(sys::kNotFound));
  EXPECT_FALSE(testsupport::exists(cfg));  // reading creates nothing

  ASSERT_TRUE(saveState("update.json", R"({"checkedAt":"2026-01-02T03:04:05Z"})"));
  EXPECT_EQ(testsupport::modeOf(cfg), 0700u);
  EXPECT_EQ(testsupport::modeOf(cfg + "/update.json"), 0600u);
  // The exact listing also proves that no temporary file of the atomic write stays behind.
  EXPECT_EQ(testsupport::listDir(cfg), std::vector<std::string>{"update.json"});
  Result<std::string> after = loadState("update.json");
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, R"({"checkedAt":"2026-01-02T03:04:05Z"})");
}

TEST(State, ReadsThroughALinkedDirectoryButNeverSavesThroughIt) {
  TempDir tmp;
  ASSERT_EQ(::mkdir((tmp / "real").c_str(), 0700), 0);
  testsupport::writeFile(tmp / "real/update.json", "{}");
  ASSERT_EQ(::symlink((tmp / "real").c_str(), (tmp / "cfg").c_str()), 0);
  ScopedEnv env("BRINDLEKEEP_CONFIG_DIR", tmp / "cfg");

  Result<std::string> loaded = loadState("update.json");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, "{}");
  // The same link that loading followed must stop a save, and the file behind it must keep its
  // content.
  Status saved = saveState("update.json", "changed");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), tmp / "cfg is not a directory: credentials are not saved through links");
  EXPECT_EQ(testsupport::readFile(tmp / "real/update.json"), "{}");
}

}  // namespace
}  // namespace bk::config
