/*
 * Tests how the configuration directory is chosen, created, cleaned and refused. Each test sets
 * the environment through ScopedEnv and works on real directories, because dir() reads the
 * variables anew on each call. The tables pair a situation with the exact path, survival or error
 * text expected.
 */
#include "config/dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "testing/files.h"

namespace bk::config {
namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(Dir, ChoosesTheDirectoryFromTheEnvironment) {
  const struct {
    const char* name;
    std::optional<std::string> configDir, xdg, home;
    std::string want;
  } cases[] = {
      {"override kept exactly", "./cfg//", "/x", "/h", "./cfg//"},
      {"empty override is unset", "", "/xdg", "/h", "/xdg/brindlekeep"},
      {"absolute XDG", std::nullopt, "/xdg/", "/h", "/xdg/brindlekeep"},
      {"relative XDG falls back to HOME", std::nullopt, "rel", "/h/", "/h/.config/brindlekeep"},
      {"empty XDG", std::nullopt, "", "/h", "/h/.config/brindlekeep"},
  };
  for (const auto& c : cases) {
    // The guards last for one round of the loop, so no case sees the variables of the one before.
    ScopedEnv a("BRINDLEKEEP_CONFIG_DIR", c.configDir), b("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
    Result<std::string> d = dir();
    ASSERT_TRUE(d) << c.name << ": " << d.error().message();
    EXPECT_EQ(*d, c.want) << c.name;
  }

  // With no override and no XDG directory, an empty HOME counts as no home at all, not as the root
  // directory.
  ScopedEnv a("BRINDLEKEEP_CONFIG_DIR", std::nullopt), b("XDG_CONFIG_HOME", std::nullopt), h("HOME", "");
  Result<std::string> none = dir();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
  // prepareDir passes on the error of dir() unchanged and before it touches the file system.
  Result<std::string> prepared = prepareDir();
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message(), none.error().message());
}

TEST(PrepareDir, CreatesMissingParentsOwnerOnlyWhateverTheMask) {
  TempDir tmp;
  const std::string target = tmp / "a/b/brindlekeep";
  ScopedEnv env("BRINDLEKEEP_CONFIG_DIR", target);
  // A plain mkdir with 0700 would give 0700 & ~0277 = 0500. The mask belongs to the whole process,
  // so it is put back before an assertion can end the test.
  const mode_t old = ::umask(0277);  // would leave 0500 without an explicit chmod
  Result<std::string> d = prepareDir();
  ::umask(old);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(*d, target);
  // The parents are checked too: they are created by the same call and must be just as private.
  EXPECT_EQ(testsupport::modeOf(tmp / "a"), 0700u);
  EXPECT_EQ(testsupport::modeOf(tmp / "a/b"), 0700u);
  EXPECT_EQ(testsupport::modeOf(target), 0700u);
}

TEST(PrepareDir, LeavesAnExistingDirectoryAsItIs) {
  TempDir tmp;
  const std::string target = tmp / "cfg";
  // mkdir is subject to the mask, so the chmod after it is what makes the mode exactly 0755.
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  ::chmod(target.c_str(), 0755);
  ScopedEnv env("BRINDLEKEEP_CONFIG_DIR", target);
  ASSERT_TRUE(prepareDir());
  EXPECT_EQ(testsupport::modeOf(target), 0755u);
}

// Saves killed half-way leave their temporary files; the next save removes those of our own files
// once they are clearly abandoned, and nothing else.
TEST(PrepareDir, RemovesTemporaryFilesOfSavesAbandonedAnHourAgo) {
  TempDir tmp;
  const std::string cfg = tmp / "cfg";
  ASSERT_EQ(::mkdir(cfg.c_str(), 0700), 0);
  // 61 and 59 minutes lie on either side of the one-hour limit, with a minute to spare for a slow
  // run.
  const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(61);
  const auto recently = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(59);
  const struct {
    const char* name;
    bool old;
    bool removed;
  } cases[] = {
      {"known-identities-902587185.tmp", true, true},
      {"credentials-17.tmp", true, true},
      {"update.json-4242.tmp", true, true},
      {"credentials-17.tmp.keep", true, false},
      {"known-identities-31337.tmp", false, false},  // may be another invocation's save right now
      {"notes-123.tmp", true, false},
      {"credentials-abc.tmp", true, false},
      {"credentials-.tmp", true, false},
      {"known-identities.json", true, false},
  };
  for (const auto& c : cases) {
    testsupport::writeFile(cfg + "/" + c.name, "x");
    // The time is set after writing, since the write itself would make the file new again.
    std::filesystem::last_write_time(cfg + "/" + c.name, c.old ? longAgo : recently);
  }
  ScopedEnv env("BRINDLEKEEP_CONFIG_DIR", cfg);
  ASSERT_TRUE(prepareDir());
  // One call handled all the files together, so this also shows that a kept file does not stop the
  // removal of others.
  for (const auto& c : cases) EXPECT_EQ(testsupport::exists(cfg + "/" + c.name), !c.removed) << c.name;
}

TEST(PrepareDir, RefusesLinksAndFiles) {
  TempDir tmp;
  ASSERT_EQ(::mkdir((tmp / "real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((tmp / "real").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_EQ(::symlink((tmp / "nowhere").c_str(), (tmp / "dangling").c_str()), 0);
  testsupport::writeFile(tmp / "file", "x");

  // Only "link" reaches the directory check in prepareDir. The other three already fail while
  // directories are being made, hence the "mkdir" texts; for "file/sub" the error names the parent
  // that is in the way.
  const struct {
    std::string path, want;
  } cases[] = {
      {tmp / "link", tmp / "link is not a directory: credentials are not saved through links"},
      {tmp / "file", "mkdir " + tmp / "file: not a directory"},
      {tmp / "dangling", "mkdir " + tmp / "dangling: file exists"},
      {tmp / "file/sub", "mkdir " + tmp / "file: not a directory"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("BRINDLEKEEP_CONFIG_DIR", c.path);
    Result<std::string> d = prepareDir();
    ASSERT_FALSE(d) << c.path;
    EXPECT_EQ(d.error().message(), c.want);
  }
  // The dangling link was not followed to create its target.
  EXPECT_FALSE(testsupport::exists(tmp / "nowhere"));
  EXPECT_TRUE(testsupport::listDir(tmp / "real").empty());
}

}  // namespace
}  // namespace bk::config
