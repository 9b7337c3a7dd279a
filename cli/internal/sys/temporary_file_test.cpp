/*
 * Checks temporary files against a real directory, made anew for each test and removed with its
 * contents afterwards. The tests look at the name, the mode and the number of directory entries
 * while a file is held and after it is gone, and at the errors for a bad pattern and an absent
 * directory.
 */
#include "sys/temporary_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "sys/errno_error.h"

namespace bk::sys {
namespace {

namespace fs = std::filesystem;

class TemporaryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's in place, so it needs a writable string; dir_
    // is taken from it only after success.
    std::string tmpl = (fs::temp_directory_path() / "bk-sys-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  std::string dir_;
};

TEST_F(TemporaryFileTest, IsRemovedUnlessCommitted) {
  {
    // The inner scope ends the object's life, so the count after it shows what the destructor did.
    auto made = TemporaryFile::create(dir_, ".state-*.tmp");
    ASSERT_TRUE(made) << made.error().message();
    const std::string name = fs::path(made->path()).filename().string();
    EXPECT_TRUE(name.starts_with(".state-") && name.ends_with(".tmp")) << name;
    struct stat st {};
    ASSERT_EQ(::fstat(made->fd().get(), &st), 0);
    // Only the permission bits are compared; st_mode also holds the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(), 1u);
  }
  EXPECT_EQ(entries(), 0u);

  std::string kept;
  {
    auto made = TemporaryFile::create(dir_, "kept");
    ASSERT_TRUE(made) << made.error().message();
    // Copied before commit(), which clears the path.
    kept = made->path();
    made->commit();
  }
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(TemporaryFileTest, ReportsWhatCouldNotBeCreated) {
  // The separator is refused before the directory matters, and the message shows the pattern as
  // given, star included.
  auto separator = TemporaryFile::create(dir_, "a/b*");
  ASSERT_FALSE(separator);
  EXPECT_EQ(separator.error().message(), "open a/b*: pattern contains path separator");

  auto missing = TemporaryFile::create(dir_ + "/missing", "x");
  ASSERT_FALSE(missing);
  // Only the start is compared, because a random part follows the x.
  EXPECT_TRUE(missing.error().message().starts_with("open " + dir_ + "/missing/x"));
  EXPECT_TRUE(missing.error().message().ends_with(": no such file or directory"));
  EXPECT_TRUE(missing.error().is(kNotFound));
}

}  // namespace
}  // namespace bk::sys
