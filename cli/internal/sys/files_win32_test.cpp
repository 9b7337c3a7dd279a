// The Windows file primitives, on the real file system (wine's, when run here).
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "sys/errno_error.h"
#include "sys/files.h"
#include "sys/path.h"
#include "sys/win32_text.h"
#include "testing/files.h"
#include "testing/win32_files.h"

namespace bk::sys {
namespace {

using testsupport::TempDir;

// The callback given to readRegularFile is what sees the FileInfo, so it is copied out through a
// static, which the lambda can reach without a capture. A failed read records a test failure but
// does not stop the test: the caller then gets whatever an earlier call left here.
FileInfo infoOf(const std::string& path) {
  static FileInfo seen;
  Result<std::string> read = readRegularFile(path, 1024, [](const FileInfo& info) -> Status {
    seen = info;
    return ok();
  });
  EXPECT_TRUE(read) << read.error().message();
  return seen;
}

TEST(Win32Files, ReplaceWritesAPrivateFileInOneStep) {
  TempDir tmp;
  const std::string target = tmp / "credentials.json";
  testsupport::writeFile(target, "old");
  ASSERT_TRUE(replaceFile(tmp.path(), "credentials-*.tmp", target, "new\nbytes\r\n"));
  // The bytes must come back unchanged: a text-mode write would turn the lone \n into \r\n.
  EXPECT_EQ(testsupport::readFile(target), "new\nbytes\r\n");
  // Only the target may be listed, which shows that the temporary file became the target and was
  // not left beside it.
  EXPECT_EQ(testsupport::listDir(tmp.path()), std::vector<std::string>{"credentials.json"});

  const FileInfo info = infoOf(target);
  EXPECT_TRUE(info.ownedByCurrentUser);
  EXPECT_FALSE(info.writableByOthers);
  // 3 + 1 + 5 + 2 bytes: "new", \n, "bytes" and \r\n.
  EXPECT_EQ(info.size, 11u);
}

TEST(Win32Files, AnAccessListThatLetsOthersWriteIsSeen) {
  TempDir tmp;
  const std::string shared = tmp / "shared.json";
  testsupport::writeSharedFile(shared);
  // The counterpart of the private file above: without it, a check that answers false for every
  // file would go unnoticed.
  EXPECT_TRUE(infoOf(shared).writableByOthers);
}

// The temporary file an update writes grants this user alone; the program it becomes keeps the
// list of the one it replaces.
TEST(Win32Files, ANewProgramGetsTheOldOnesAccessList) {
  TempDir tmp;
  const std::string old = tmp / "old.exe";
  testsupport::writeSharedFile(old);
  const std::string fresh = tmp / "new.exe";
  ASSERT_TRUE(replaceFile(tmp.path(), "new-*.tmp", fresh, "MZ"));
  // The new file has to start out private, or the last expectation would hold even if
  // copyExecutableMode did nothing.
  ASSERT_FALSE(infoOf(fresh).writableByOthers);
  copyExecutableMode(old, fresh);
  EXPECT_TRUE(infoOf(fresh).writableByOthers);
}

// A scanner that holds the file being replaced for a moment delays the replacement, not fails it.
TEST(Win32Files, AReplaceWaitsOutABriefSharingViolation) {
  TempDir tmp;
  const std::string from = tmp / "from", to = tmp / "to";
  testsupport::writeFile(from, "new");
  testsupport::writeFile(to, "old");
  // Sharing for reading alone, without FILE_SHARE_DELETE, is what keeps others from replacing the
  // file while this handle is open.
  const HANDLE held = CreateFileW(toWide(to).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The handle is closed after 200 ms on another thread while moveReplacing is at work on this
  // one, so the move has to keep trying at least that long. The thread takes the handle by value
  // and is the one that closes it.
  std::thread scanner([held] {
    Sleep(200);
    CloseHandle(held);
  });
  const int err = moveReplacing(from.c_str(), to.c_str());
  // Joined before the checks: a std::thread destroyed while still joinable ends the whole program.
  scanner.join();
  EXPECT_EQ(err, 0) << errorText(err);
  EXPECT_EQ(testsupport::readFile(to), "new");
}

TEST(Win32Files, FailuresLeaveNothingBehind) {
  TempDir tmp;
  // Here the directory for the temporary file does not exist, and the caller must be able to tell
  // that by kNotFound.
  const Status intoMissing = replaceFile(tmp / "missing", "x-*.tmp", tmp / "missing\\x", "data");
  ASSERT_FALSE(intoMissing);
  EXPECT_TRUE(intoMissing.error().is(kNotFound)) << intoMissing.error().message();

  // A directory in the way of the final move: the temporary file goes again.
  ASSERT_TRUE(makePrivateDirs(tmp / "taken"));
  const Status overDirectory = replaceFile(tmp.path(), "x-*.tmp", tmp / "taken", "data");
  ASSERT_FALSE(overDirectory);
  // The message must lead with the target's path, not with that of the temporary file, whose name
  // means nothing to the user.
  EXPECT_TRUE(overDirectory.error().message().starts_with(tmp / "taken: "))
      << overDirectory.error().message();
  // Covers both failures: no temporary file remains, and the first call did not create "missing".
  EXPECT_EQ(testsupport::listDir(tmp.path()), std::vector<std::string>{"taken"});
}

TEST(Win32Files, KindsAndRegularReads) {
  TempDir tmp;
  testsupport::writeFile(tmp / "file", "content");
  // Both separators in one path, and parents that do not exist yet: a, then b, then c are made.
  ASSERT_TRUE(makePrivateDirs(tmp / "a\\b/c"));
  EXPECT_EQ(*entryKind(tmp / "file"), EntryKind::kRegular);
  EXPECT_EQ(*entryKind(tmp / "a\\b"), EntryKind::kDirectory);
  EXPECT_EQ(*entryKind(tmp / "none"), EntryKind::kMissing);

  // A directory is refused with a message of its own, while a missing file below is reported as
  // kNotFound.
  const Result<std::string> directory =
      readRegularFile(tmp / "a", 1024, [](const FileInfo&) { return ok(); });
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), tmp / "a" + " is not a regular file");
  const Result<std::string> missing =
      readRegularFile(tmp / "none", 1024, [](const FileInfo&) { return ok(); });
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(kNotFound));
  // A limit below the file's size cuts the content and is no error: 4 of the 7 bytes of "content"
  // come back.
  const Result<std::string> cut = readRegularFile(tmp / "file", 4, [](const FileInfo&) { return ok(); });
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, "cont");

  ASSERT_TRUE(removeFile(tmp / "file"));
  // A second removal reports kNotFound, so removing what is already gone is not silently a
  // success.
  EXPECT_TRUE(removeFile(tmp / "file").error().is(kNotFound));
}

// What removeIfOwnedLike removes: only a regular file with the same owner as the reference. A
// directory, a link (and what it names) and a file of another owner stay.
struct OldProgramCopy : testing::Test {
  // The order of these members matters: program is built from tmp, and old from program.
  TempDir tmp;
  const std::string program = tmp / "brindlekeep.exe";
  const std::string old = program + ".old";
  // Only the reference file is made here; each test puts its own kind of thing at old.
  void SetUp() override { testsupport::writeFile(program, "program"); }
};

TEST_F(OldProgramCopy, GoesWhenItIsARegularFile) {
  testsupport::writeFile(old, "old copy");
  removeIfOwnedLike(old, program);
  EXPECT_EQ(*entryKind(old), EntryKind::kMissing);
  removeIfOwnedLike(old, program);  // nothing there: nothing happens
  EXPECT_EQ(*entryKind(program), EntryKind::kRegular);

  // The regular file is gone, so the same path can now hold a directory.
  ASSERT_TRUE(makePrivateDirs(old));
  removeIfOwnedLike(old, program);
  EXPECT_EQ(*entryKind(old), EntryKind::kDirectory);
}

TEST_F(OldProgramCopy, StaysWhenItIsALink) {
  const std::string elsewhere = tmp / "elsewhere";
  testsupport::writeFile(elsewhere, "not ours to remove");
  // This listing is used twice: before the call to learn whether the link really exists, and after
  // it to show that neither the link nor its target went. The names stand in the order listDir is
  // expected to give.
  const std::vector<std::string> all = {"brindlekeep.exe", "brindlekeep.exe.old", "elsewhere"};
  // Wine answers success and makes nothing.
  if (!CreateSymbolicLinkW(toWide(old).c_str(), toWide(elsewhere).c_str(), 0) ||
      testsupport::listDir(tmp.path()) != all)
    GTEST_SKIP() << "no symbolic link can be made here";
  removeIfOwnedLike(old, program);
  EXPECT_EQ(testsupport::listDir(tmp.path()), all);
  EXPECT_EQ(testsupport::readFile(elsewhere), "not ours to remove");
}

TEST_F(OldProgramCopy, StaysWhenAnotherAccountOwnsIt) {
  testsupport::writeFile(old, "another owner's file");
  // Giving a file to another owner takes rights the test's account may lack, so a refusal skips
  // the test.
  if (!testsupport::setOwner(old, L"BA")) GTEST_SKIP() << "no file of another owner can be made here";
  removeIfOwnedLike(old, program);
  EXPECT_EQ(testsupport::readFile(old), "another owner's file");
}

}  // namespace
}  // namespace bk::sys
