#include "update/install.h"
#include "testing/messages.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "sys/files.h"

namespace bk::update {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "#!/bin/sh\necho old\n";
const std::string kNew = "#!/bin/sh\necho new\n";

using testsupport::messageOf;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& data, mode_t mode) {
  // The temporary stream closes at the end of this statement, so the data is on file and no write
  // handle is open when the script is run.
  std::ofstream(p, std::ios::binary) << data;
  // Set explicitly because the mode of a newly created file depends on the umask, and an existing
  // file keeps its old mode.
  ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

mode_t modeOf(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// What the program at `p` prints when run.
std::string run(const fs::path& p) {
  FILE* f = ::popen(p.c_str(), "r");
  if (f == nullptr) return "<not started>";
  std::string out;
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  ::pclose(f);
  return out;
}

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "bk-replace-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    program = dir / "brindlekeep";
    old = dir / "brindlekeep.old";
    writeFile(program, kOld, 0755);
  }
  void TearDown() override {
    std::error_code ec;
    // Removing entries needs write and search permission on the directory. The error codes keep a
    // failed cleanup from throwing.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }

  // After a failed replacement: the old program, unchanged and runnable, and no temporary file.
  void expectUntouched(mode_t mode = 0755) {
    EXPECT_TRUE(readFile(program) == kOld);
    EXPECT_EQ(modeOf(program), mode);
    EXPECT_EQ(run(program), "old\n");
    for (const std::string& n : names(dir)) {
      EXPECT_FALSE(n.starts_with(".brindlekeep-update-")) << n;
    }
  }

  fs::path dir, program, old;
};

TEST_F(ReplaceTest, SwapsTheNewProgramInAndKeepsTheOldOne) {
  ASSERT_TRUE(replace(program, kNew)) << "replace";
  EXPECT_EQ(readFile(program), kNew);
  EXPECT_EQ(run(program), "new\n");
  EXPECT_EQ(readFile(old), kOld);
  EXPECT_EQ(names(dir), (std::set<std::string>{"brindlekeep", "brindlekeep.old"}));
}

TEST_F(ReplaceTest, AddsExecutePermissionForEveryone) {
  // The result is the old permission bits with 0111 added: 0640 becomes 0751. The last case shows
  // that the setuid bit is not carried over, as 04755 becomes 0755.
  const struct {
    mode_t before, after;
  } cases[] = {{0600, 0711}, {0755, 0755}, {0640, 0751}, {0700, 0711}, {04755, 0755}};
  for (const auto& c : cases) {
    writeFile(program, kOld, c.before);
    ASSERT_TRUE(replace(program, kNew));
    EXPECT_EQ(modeOf(program), c.after) << std::oct << c.before;
  }
}

TEST_F(ReplaceTest, ReplacesALeftoverOldCopy) {
  // A hard link cannot be made over an existing name, so this passes by way of the link only if
  // the leftover is removed first.
  writeFile(old, "an older release", 0755);
  ASSERT_TRUE(replace(program, kNew));
  EXPECT_EQ(readFile(old), kOld);
  EXPECT_EQ(readFile(program), kNew);
}

int failRename(const char*, const char*) { return EXDEV; }
int failLink(const char*, const char*) { return EPERM; }
// Fails only the rename that would put the new file in place.
int failRenameIntoPlace(const char* from, const char* to) {
  // The source name singles out the temporary file, so moving the old program aside and back again
  // still works.
  if (std::string_view(from).find(".brindlekeep-update-") != std::string_view::npos) return EXDEV;
  return sys::moveReplacing(from, to);
}

TEST_F(ReplaceTest, AFailedFinalRenameLeavesTheOldProgram) {
  // The link is real, so the ".old" name exists by the time the rename fails and has to be removed
  // again.
  const Status s = detail::replaceWith(program, kNew, {sys::hardLink, failRename});
  const std::string m = messageOf(s);
  const std::string prefix = "rename " + (dir / ".brindlekeep-update-").string();
  EXPECT_TRUE(m.starts_with(prefix)) << m;
  EXPECT_TRUE(m.ends_with(" " + program.string() + ": invalid cross-device link")) << m;
  expectUntouched();
  EXPECT_FALSE(fs::exists(old));
}

TEST_F(ReplaceTest, WithoutHardLinksTheOldFileIsMovedAsideAndBackOnFailure) {
  ASSERT_TRUE(detail::replaceWith(program, kNew, {failLink, sys::moveReplacing}));
  EXPECT_EQ(readFile(program), kNew);
  EXPECT_EQ(readFile(old), kOld);

  // Back to the starting state for the failing half. The earlier move made `program` and `old`
  // separate files, so writing here does not change the other.
  writeFile(program, kOld, 0755);
  fs::remove(old);
  const std::string m = messageOf(detail::replaceWith(program, kNew, {failLink, failRenameIntoPlace}));
  EXPECT_TRUE(m.ends_with(" " + program.string() + ": invalid cross-device link")) << m;
  expectUntouched();
  EXPECT_FALSE(fs::exists(old));
}

TEST_F(ReplaceTest, AnOldCopyThatCannotBeReplacedStopsTheUpdate) {
  fs::create_directory(old);
  // A directory with something in it cannot be removed as a leftover. Linking onto its name fails
  // too, so the replacement falls back to moving the program aside, and that rename produces the
  // reported error.
  writeFile(old / "keep", "x", 0644);
  EXPECT_EQ(messageOf(replace(program, kNew)),
            "rename " + program.string() + " " + old.string() + ": is a directory");
  expectUntouched();
  EXPECT_EQ(readFile(old / "keep"), "x");
}

TEST_F(ReplaceTest, AMissingProgramIsReported) {
  fs::remove(program);
  EXPECT_EQ(messageOf(replace(program, kNew)), "stat " + program.string() + ": no such file or directory");
  // The check for the program comes before the temporary file is created, so the directory stays
  // empty.
  EXPECT_EQ(names(dir), std::set<std::string>{});
}

TEST_F(ReplaceTest, AFailedWriteLeavesNothingBehind) {
  // A file-size limit makes the write fail for any user, root included.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The limit and the signal setting stay confined to the child. It leaves through _exit, which
  // skips TearDown, so the directory is still there for the parent's checks.
  if (child == 0) {
    // By default this signal would kill the child; ignored, it lets the write return an error
    // instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // Eight bytes is less than the 19 of kNew, so the write cannot complete.
    const rlimit limit{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const Status s = replace(program, kNew);
    const std::string want = "write ";
    ::_exit(!s && messageOf(s).starts_with(want) && messageOf(s).ends_with(": file too large") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail as expected";
  expectUntouched();
  EXPECT_FALSE(fs::exists(old));
}

TEST_F(ReplaceTest, WritableProbesWithoutLeavingAFile) {
  EXPECT_TRUE(writable(dir));
  EXPECT_EQ(names(dir), std::set<std::string>{"brindlekeep"});
  EXPECT_FALSE(writable(dir / "missing"));
  EXPECT_FALSE(writable(program));  // a file, not a directory
}

TEST(Executable, IsTheRunningTestWithLinksResolved) {
  auto exe = executable();
  ASSERT_TRUE(exe) << exe.error().message();
  EXPECT_EQ(fs::path(*exe).filename(), "update_test");
  // A path that is already canonical comes back unchanged, so equality shows that no symbolic link
  // is left in it.
  EXPECT_EQ(fs::canonical(*exe).string(), *exe);
}

}  // namespace
}  // namespace bk::update
