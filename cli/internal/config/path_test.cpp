/*
 * Checks the lexical path functions on slash-separated paths, with no file system involved.
 */
#include "config/path.h"

#include <gtest/gtest.h>

namespace bk::config {
namespace {

TEST(Path, CleanJoinAndParent) {
  // In "a/../.." the first ".." removes "a" and the second has nothing left to remove, so it
  // stays; in "/../a" the root absorbs it.
  const struct {
    std::string_view in, want;
  } clean[] = {
      {"", "."},           {"/", "/"},
      {"//a//b/", "/a/b"}, {"a/./b/.", "a/b"},
      {"a/../..", ".."},   {"../../a", "../../a"},
      {"/../a", "/a"},     {"/a/b/../c", "/a/c"},
      {"./", "."},         {"a/b/../../..", ".."},
  };
  for (const auto& c : clean) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;

  EXPECT_EQ(joinPath("/home/u/", ".config"), "/home/u/.config");
  EXPECT_EQ(joinPath("./cfg/", "credentials.json"), "cfg/credentials.json");
  EXPECT_EQ(joinPath("", "x"), "x");
  EXPECT_EQ(joinPath("", ""), "");

  EXPECT_EQ(parentDir("/a/b"), "/a");
  EXPECT_EQ(parentDir("/a"), "/");
  EXPECT_EQ(parentDir("/"), "/");
  EXPECT_EQ(parentDir("name"), ".");
}

}  // namespace
}  // namespace bk::config
