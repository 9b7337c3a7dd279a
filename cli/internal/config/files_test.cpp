/*
 * Exercises reading and replacing on real files, and compares exact error texts, modes and
 * directory listings. Failures that depend on permissions or on a size limit are produced in a
 * child process through inChild, in a directory from sharedDir that the child may write to; the
 * parent then inspects what is left. Listing the directory after a write is how the tests prove
 * that no temporary file remains. One test races a second thread against the reader to provoke a
 * swap.
 */
#include "config/files.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <thread>

#include "sys/errno_error.h"
#include "testing/files.h"

namespace bk::config {
namespace {

using testsupport::TempDir;

// The opposite of privateFile: it shows that readRegular consults its check and hands back the
// check's own error.
Status refuseAll(const sys::FileInfo&) { return Error("refused by check"); }

TEST(ReadRegular, ReadsOnlyPlainFiles) {
  TempDir tmp;
  testsupport::writeFile(tmp / "file", "content");
  testsupport::writeFile(tmp / "empty", "");
  ASSERT_EQ(::symlink((tmp / "file").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_EQ(::mkdir((tmp / "dir").c_str(), 0700), 0);
  // Opening a FIFO for reading normally waits for a writer, so a reader that did not look at the
  // kind of file first could hang here.
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);

  Result<std::string> file = readRegular(tmp / "file", privateFile);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, "content");
  Result<std::string> empty = readRegular(tmp / "empty", privateFile);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");

  for (const char* name : {"link", "dir", "fifo"}) {
    Result<std::string> r = readRegular(tmp / name, privateFile);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message(), tmp / name + " is not a regular file");
    EXPECT_FALSE(r.error().is(sys::kNotFound));
  }
  // Reading this device would give an empty text, so without the refusal it would pass for an
  // empty file.
  Result<std::string> devnull = readRegular("/dev/null", privateFile);
  ASSERT_FALSE(devnull);
  EXPECT_EQ(devnull.error().message(), "/dev/null is not a regular file");

  Result<std::string> missing = readRegular(tmp / "missing", privateFile);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(sys::kNotFound));
  EXPECT_EQ(missing.error().message(), tmp / "missing" + ": no such file or directory");

  // A path below a regular file is an error of its own. Reported as kNotFound, it would make
  // loadCredentials answer "not signed in" and hide the real problem.
  Result<std::string> underFile = readRegular(tmp / "file/x", privateFile);
  ASSERT_FALSE(underFile);
  EXPECT_FALSE(underFile.error().is(sys::kNotFound));

  Result<std::string> refused = readRegular(tmp / "file", refuseAll);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "refused by check");
}

TEST(ReadRegular, StopsAtOneMebibyte) {
  TempDir tmp;
  std::string big(2 << 20, 'a');
  // Puts a changing digit at the start of each 4096-byte block, '0' to '9' in turn, so that a
  // block lost or read twice shows up in the comparison: offset 8192 holds '2'.
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('0' + (i / 4096) % 10);
  testsupport::writeFile(tmp / "big", big);
  Result<std::string> r = readRegular(tmp / "big", privateFile);
  ASSERT_TRUE(r);
  // 1048576 is kReadLimit, 1 << 20. The file is twice that long, and the cut is not an error.
  ASSERT_EQ(r->size(), 1048576u);
  EXPECT_TRUE(*r == big.substr(0, 1048576));
}

// Another file renamed over the path between the first look and the open must be noticed.
TEST(ReadRegular, NoticesAFileSwappedWhileOpening) {
  TempDir tmp;
  const std::string path = tmp / "target";
  testsupport::writeFile(tmp / "a", "first");
  testsupport::writeFile(tmp / "b", "second");
  // A hard link, so `target` starts as the same file as `a`, and the swapper's first round, with i
  // = 0, brings in `b`.
  ASSERT_EQ(::link((tmp / "a").c_str(), path.c_str()), 0);

  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    for (int i = 0; !stop; ++i) {
      // The sources must alternate. Renaming one link over another link to the same file does
      // nothing and leaves `staged` behind, and then each later link call would fail.
      const std::string from = tmp / (i % 2 ? "a" : "b");
      const std::string staged = tmp / "staged";
      // Linking to a side name and renaming it over the path swaps the files in one step, so the
      // reader never finds the path missing.
      if (::link(from.c_str(), staged.c_str()) == 0) ::rename(staged.c_str(), path.c_str());
    }
  });
  bool sawChange = false;
  // Whether a read meets a swap is a matter of timing, so it tries until one does, with a bound
  // that keeps a failing run finite.
  for (int attempt = 0; attempt < 2000000 && !sawChange; ++attempt) {
    Result<std::string> r = readRegular(path, privateFile);
    if (r) {
      // A successful read gives one file or the other in full. These checks are EXPECT and not
      // ASSERT, because returning early would destroy a thread that is still joinable and end the
      // program.
      EXPECT_TRUE(*r == "first" || *r == "second");
    } else {
      EXPECT_EQ(r.error().message(), path + " changed while it was being read");
      sawChange = true;
    }
  }
  // Without the flag the swapper would never leave its loop and join would wait forever.
  stop = true;
  swapper.join();
  EXPECT_TRUE(sawChange);
}

std::vector<std::string> tempsIn(const std::string& dir) {
  std::vector<std::string> temps;
  for (const std::string& name : testsupport::listDir(dir)) {
    // Picks out only temporary files, for tests where other entries may be present.
    if (name.ends_with(".tmp")) temps.push_back(name);
  }
  return temps;
}

TEST(WriteAtomic, WritesPrivateFileWhateverTheMask) {
  TempDir tmp;
  const std::string path = tmp / "credentials.json";
  // A file created with 0600 under this mask would get 0600 & ~0377 = 0400, so the expected 0600
  // shows that the mode is set regardless of the mask.
  const mode_t old = ::umask(0377);
  Status s = writeAtomic(tmp.path(), "credentials-*.tmp", path, "first");
  ::umask(old);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(testsupport::readFile(path), "first");
  EXPECT_EQ(testsupport::modeOf(path), 0600u);

  // Replacing a world-readable file leaves a private one.
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(writeAtomic(tmp.path(), "credentials-*.tmp", path, "second"));
  EXPECT_EQ(testsupport::readFile(path), "second");
  EXPECT_EQ(testsupport::modeOf(path), 0600u);
  // The exact listing proves that both writes cleaned up their temporary files.
  EXPECT_EQ(testsupport::listDir(tmp.path()), std::vector<std::string>{"credentials.json"});
}

TEST(WriteAtomic, ReplacesALinkInsteadOfWritingThroughIt) {
  TempDir tmp;
  testsupport::writeFile(tmp / "elsewhere", "keep me");
  ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (tmp / "state.json").c_str()), 0);
  ASSERT_TRUE(writeAtomic(tmp.path(), "state.json-*.tmp", tmp / "state.json", "new"));
  // The rename replaces the link itself, so the file it pointed to keeps its content.
  EXPECT_EQ(testsupport::readFile(tmp / "elsewhere"), "keep me");
  EXPECT_EQ(testsupport::modeOf(tmp / "state.json"), 0600u);  // a regular file now, not a link
  EXPECT_EQ(testsupport::readFile(tmp / "state.json"), "new");
}

TEST(WriteAtomic, RenameFailureLeavesNoTemporaryFile) {
  TempDir tmp;
  ASSERT_EQ(::mkdir((tmp / "target").c_str(), 0700), 0);
  // A directory at the target lets the temporary file be made but not renamed over it, so this
  // reaches the cleanup after a failed rename.
  testsupport::writeFile(tmp / "target/inside", "x");
  Status s = writeAtomic(tmp.path(), "target-*.tmp", tmp / "target", "data");
  ASSERT_FALSE(s);
  // The error names the target and not the temporary file, which means nothing to the user.
  EXPECT_EQ(s.error().message(), tmp / "target: is a directory");
  EXPECT_EQ(testsupport::listDir(tmp.path()), std::vector<std::string>{"target"});
}

// Runs `write` in a child (as an unprivileged user when the tests run as root, because root
// writes into read-only directories) and returns the error text, or "ok".
std::string inChild(const std::function<Status()>& write, rlim_t fileSizeLimit = RLIM_INFINITY) {
  // A child is used because neither the dropped identity nor the lowered limit could be undone in
  // the test process.
  return testsupport::inChild([&]() -> std::string {
    if (::geteuid() == 0) {
      // The user id goes last: once it is given up, the process may no longer change its groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(testsupport::kNobody) != 0 ||
          ::setuid(testsupport::kNobody) != 0) {
        return "could not drop privileges";
      }
    }
    // Exceeding the limit normally kills the process with SIGXFSZ. With the signal ignored, the
    // write fails with an error instead, which is the path under test.
    if (fileSizeLimit != RLIM_INFINITY) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
    }
    Status s = write();
    return s ? "ok" : s.error().message();
  });
}

std::string writeInChild(const std::string& dir, const std::string& path, std::string_view data,
                         rlim_t fileSizeLimit = RLIM_INFINITY) {
  // Fixes the pattern that saveCredentials uses; the lambda's result travels back as text.
  return inChild([&] { return writeAtomic(dir, "credentials-*.tmp", path, data); }, fileSizeLimit);
}

// A directory that an unprivileged child may enter and write to.
std::string sharedDir(const TempDir& tmp, const char* name) {
  ::chmod(tmp.path().c_str(), 0755);
  const std::string dir = tmp / name;
  // Aborts because ASSERT macros return without a value and so cannot be used in a function that
  // returns a string.
  if (::mkdir(dir.c_str(), 0700) != 0) std::abort();
  // As root the child becomes kNobody, so the directory must belong to that user; otherwise the
  // child runs as the owner already.
  if (::geteuid() == 0 && ::chown(dir.c_str(), testsupport::kNobody, testsupport::kNobody) != 0) std::abort();
  return dir;
}

TEST(WriteAtomic, ReadOnlyDirectoryKeepsTheOldFile) {
  TempDir tmp;
  const std::string dir = sharedDir(tmp, "ro");
  const std::string path = dir + "/credentials.json";
  // Written before the directory becomes read-only, since the file could not be created
  // afterwards.
  testsupport::writeFile(path, "old");
  ::chmod(dir.c_str(), 0555);

  const std::string result = writeInChild(dir, path, "new");
  // Replacement needs a new file in the directory, so the directory's mode decides, and the old
  // file is not overwritten in place as a fallback.
  EXPECT_EQ(result, path + ": permission denied");
  ::chmod(dir.c_str(), 0700);
  EXPECT_EQ(testsupport::readFile(path), "old");
  EXPECT_EQ(testsupport::listDir(dir), std::vector<std::string>{"credentials.json"});
}

TEST(WriteAtomic, FullDiskLeavesNeitherPartialTargetNorTemporaryFile) {
  TempDir tmp;
  const std::string dir = sharedDir(tmp, "full");
  const std::string path = dir + "/credentials.json";
  testsupport::writeFile(path, "old");
  if (::geteuid() == 0 && ::chown(path.c_str(), testsupport::kNobody, testsupport::kNobody) != 0)
    std::abort();

  // 8192 bytes against a limit of 1000 stands in for a full disk: the write breaks off part of the
  // way through the temporary file.
  const std::string result = writeInChild(dir, path, std::string(8192, 'x'), 1000);
  EXPECT_EQ(result, path + ": file too large");
  // The target is touched only by the final rename, which a failed write never reaches.
  EXPECT_EQ(testsupport::readFile(path), "old");
  EXPECT_TRUE(tempsIn(dir).empty());

  // The same child code succeeds within the limit, so the failure above is the limit's doing.
  EXPECT_EQ(writeInChild(dir, path, "small", 1000), "ok");
  EXPECT_EQ(testsupport::readFile(path), "small");
}

TEST(WriteAtomic, RefusesAPatternWithADirectory) {
  TempDir tmp;
  Status s = writeAtomic(tmp.path(), "../x-*.tmp", tmp / "x", "data");
  ASSERT_FALSE(s);
  // The pattern is refused before a file is opened; "../" would have put the temporary file
  // outside the given directory.
  EXPECT_EQ(s.error().message(), "open ../x-*.tmp: pattern contains path separator");
  EXPECT_TRUE(testsupport::listDir(tmp.path()).empty());
}

// A file the user names for a command's output follows the same rules as the configuration files,
// wherever it is: private whatever the mask, replaced in one step, nothing left behind.
TEST(WriteOutputFile, WritesAPrivateFileBesideTheOldOne) {
  TempDir tmp;
  const std::string path = tmp / "app.env";
  // The other extreme from the mask of 0377 above: nothing is taken away, so a file made with a
  // wider mode would show here.
  const mode_t old = ::umask(0);
  Status fresh = writeOutputFile(path, "A='1'\n");
  ::umask(old);
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_EQ(testsupport::readFile(path), "A='1'\n");
  EXPECT_EQ(testsupport::modeOf(path), 0600u);

  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(writeOutputFile(path, "B='2'\n"));
  EXPECT_EQ(testsupport::readFile(path), "B='2'\n");
  EXPECT_EQ(testsupport::modeOf(path), 0600u);

  // A bare name goes into the working directory, a dot file keeps one leading dot in its temporary name.
  testsupport::ScopedCwd cwd(tmp.path());
  ASSERT_TRUE(writeOutputFile(".env", "C='3'\n"));
  EXPECT_EQ(testsupport::readFile(tmp / ".env"), "C='3'\n");
  // Both files written, and neither ".app.env-*.tmp" nor ".env-*.tmp" left over.
  EXPECT_EQ(testsupport::listDir(tmp.path()), (std::vector<std::string>{".env", "app.env"}));
}

TEST(WriteOutputFile, RefusesAnythingButARegularFile) {
  TempDir tmp;
  testsupport::writeFile(tmp / "shared.env", "keep me");
  ASSERT_EQ(::symlink((tmp / "shared.env").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_EQ(::symlink((tmp / "nowhere").c_str(), (tmp / "dangling").c_str()), 0);
  ASSERT_EQ(::mkdir((tmp / "dir").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  // A snapshot to compare with at the end, which shows that no refusal added, removed or replaced
  // an entry.
  const std::vector<std::string> before = testsupport::listDir(tmp.path());

  // "dangling" matters because a check that followed links would find nothing there, take the path
  // as free and go on to write.
  for (const char* name : {"link", "dangling", "dir", "fifo"}) {
    Status s = writeOutputFile(tmp / name, "secret");
    ASSERT_FALSE(s) << name;
    EXPECT_EQ(s.error().message(),
              "could not write " + tmp / name + ": " + tmp / name +
                  " is not a regular file: output goes only to regular files, never through links");
  }
  // With the final slash the name part is empty, so this gets its own message before the kind of
  // the entry is looked up.
  Status s = writeOutputFile(tmp / "dir/", "secret");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "could not write " + tmp / "dir/: " + tmp / "dir/ names a directory, not a file");

  EXPECT_EQ(testsupport::readFile(tmp / "shared.env"), "keep me");
  EXPECT_EQ(testsupport::listDir(tmp.path()), before);
  EXPECT_TRUE(testsupport::listDir(tmp / "dir").empty());
}

TEST(WriteOutputFile, FailuresKeepTheOldFileAndLeaveNoTemporaryFile) {
  TempDir tmp;
  const std::string dir = sharedDir(tmp, "out");
  const std::string path = dir + "/app.env";
  testsupport::writeFile(path, "old bytes\n");
  if (::geteuid() == 0 && ::chown(path.c_str(), testsupport::kNobody, testsupport::kNobody) != 0)
    std::abort();

  // A full disk: the write of the temporary file fails past the size limit.
  const std::string full = inChild([&] { return writeOutputFile(path, std::string(8192, 'x')); }, 1000);
  // The prefix replaces nothing and repeats nothing: the path appears once, and the temporary
  // file's name not at all.
  EXPECT_EQ(full, "could not write " + path + ": file too large");
  EXPECT_EQ(testsupport::readFile(path), "old bytes\n");
  EXPECT_EQ(testsupport::listDir(dir), std::vector<std::string>{"app.env"});

  // A read-only directory: no temporary file can be made beside the old one.
  ::chmod(dir.c_str(), 0555);
  // Here the failure comes when the temporary file is created, whereas the case above fails while
  // it is being written.
  const std::string readOnly = inChild([&] { return writeOutputFile(path, "new"); });
  ::chmod(dir.c_str(), 0700);
  EXPECT_EQ(readOnly, "could not write " + path + ": permission denied");
  EXPECT_EQ(testsupport::readFile(path), "old bytes\n");
  EXPECT_EQ(testsupport::listDir(dir), std::vector<std::string>{"app.env"});

  // The same child code succeeds when nothing is in the way.
  EXPECT_EQ(inChild([&] { return writeOutputFile(path, "small"); }, 1000), "ok");
  // Five bytes fit within the limit of 1000, so the earlier failures came from the obstacles and
  // not from the child's setup.
  EXPECT_EQ(testsupport::readFile(path), "small");
}

}  // namespace
}  // namespace bk::config
