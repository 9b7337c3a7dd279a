// Windows paths: drive letters, backslashes and shares.
#include <gtest/gtest.h>

#include "config/path.h"
#include "sys/path.h"

namespace bk::config {
namespace {

TEST(Win32Paths, DriveLettersBackslashesAndShares) {
  // Both results come from the raw input. A final separator therefore counts for parentDir: the
  // first case only loses its empty last element and equals the cleaned path.
  const struct {
    std::string_view in, clean, parent;
  } cases[] = {
      {"C:\\Users\\u\\..\\v\\", "C:\\Users\\v", "C:\\Users\\v"},
      {"C:/Users//u/./x", "C:\\Users\\u\\x", "C:\\Users\\u"},
      {"C:\\", "C:\\", "C:\\"},
      {"C:\\..", "C:\\", "C:\\"},
      {"\\\\server\\share\\dir\\f", "\\\\server\\share\\dir\\f", "\\\\server\\share\\dir"},
      {"\\\\server\\share\\..", "\\\\server\\share\\", "\\\\server\\share\\"},
      {"a\\b\\..\\..\\..", "..", "."},
      {"name", "name", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanPath(c.in), c.clean) << c.in;
    EXPECT_EQ(parentDir(c.in), c.parent) << c.in;
  }
  EXPECT_EQ(joinPath("C:\\Users\\u\\AppData\\Roaming", "brindlekeep"),
            "C:\\Users\\u\\AppData\\Roaming\\brindlekeep");
  // The root is "C:" without a separator, so cleanPath keeps a ".." after it, where "C:\\.." drops
  // it.
  EXPECT_EQ(sys::rootLength("C:relative"), 2u);
}

}  // namespace
}  // namespace bk::config
