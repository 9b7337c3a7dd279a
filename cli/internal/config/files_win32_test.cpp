// The link file and output files on Windows: drive-letter paths, walking up to the link, and
// access lists in place of modes.
#include <gtest/gtest.h>

#include "config/files.h"
#include "config/link.h"
#include "testing/files.h"
#include "testing/win32_files.h"

namespace bk::config {
namespace {

using testsupport::ScopedCwd;
using testsupport::TempDir;

// The exact bytes writeLink stores for p1 and e1, so a change in indentation or in the single
// final newline fails the comparison.
constexpr std::string_view kLink = "{\n  \"project\": \"p1\",\n  \"environment\": \"e1\"\n}\n";

TEST(Win32Link, FoundFromBelowAndRefusedWhenOthersCanChangeIt) {
  TempDir tmp;  // C:\users\...\Temp\bk-test-N: a drive-letter path
  // The search below ends by comparing each directory with its parent, so it has to run on a path
  // with a drive root.
  ASSERT_TRUE(tmp.path().size() > 3 && tmp.path()[1] == ':') << tmp.path();
  std::filesystem::create_directories(tmp / "repo\\src\\deep");
  std::filesystem::create_directories(tmp / "shared\\sub");
  {
    // Each block ends its ScopedCwd before the next one starts.
    ScopedCwd cwd(tmp / "repo");
    Result<std::string> written = writeLink("p1", "e1");
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(testsupport::readFile(tmp / "repo\\.brindlekeep.json"), kLink);
  }
  {
    // Neither deep nor src holds a link file, so findLink has to climb two levels to repo.
    ScopedCwd cwd(tmp / "repo\\src\\deep");
    Result<FoundLink> found = findLink();
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_TRUE(found->link);
    EXPECT_EQ(*found->link, (Link{"p1", "e1"}));
    EXPECT_EQ(found->path, tmp / "repo\\.brindlekeep.json");
  }

  // The search starts in sub, finds nothing there and meets this file one level up; the refusal
  // ends it instead of letting it climb further.
  testsupport::writeSharedFile(tmp / "shared\\.brindlekeep.json");
  ScopedCwd cwd(tmp / "shared\\sub");
  Result<FoundLink> refused = findLink();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(kUntrustedLink));
  // findLink puts the path in front of the text from ownedByThisUserAlone; the words in
  // parentheses come from sys::kHowToMakeWritableOnlyByYou.
  EXPECT_EQ(refused.error().message(),
            tmp / "shared\\.brindlekeep.json" +
                " can be changed by other users, so it was not used: make it writable "
                "only by you (in its Properties, under Security), or pass --project "
                "and --env");
}

TEST(Win32Output, WrittenByFullPathAndNeverOverADirectory) {
  TempDir tmp;
  const std::string out = tmp / "out.env";
  ASSERT_TRUE(writeOutputFile(out, "A=1\n"));
  // The second write has to replace the first, and the listing below shows that no temporary file
  // stays behind.
  ASSERT_TRUE(writeOutputFile(out, "A=2\n"));
  EXPECT_EQ(testsupport::readFile(out), "A=2\n");
  EXPECT_EQ(testsupport::listDir(tmp.path()), std::vector<std::string>{"out.env"});

  std::filesystem::create_directory(tmp / "dir");
  const Status refused = writeOutputFile(tmp / "dir", "A=1\n");
  ASSERT_FALSE(refused);
  // The path appears twice because the reason after "could not write <path>: " names it again.
  EXPECT_EQ(refused.error().message(), "could not write " + tmp / "dir" + ": " + tmp / "dir" +
                                           " is not a regular file: output goes only to regular files, never "
                                           "through links");
  EXPECT_EQ(writeOutputFile("C:\\", "x").error().message(),
            "could not write C:\\: C:\\ names a directory, not a file");
}

}  // namespace
}  // namespace bk::config
