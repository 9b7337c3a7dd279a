// Child processes on Windows. The children are this test program itself: started with
// BK_SYS_TEST_REPORT set, it reports what it was given and leaves before the tests run.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "errors/exit_error.h"
#include "sys/environment.h"
#include "sys/files.h"
#include "sys/process.h"
#include "testing/files.h"

namespace bk::sys {
namespace {

// In the child: its arguments and BK_VALUE into the report file, "a\nb\n" on standard output,
// and the exit code BK_SYS_TEST_EXIT names.
const bool kPlaysChild = [] {
  const std::string report = environmentValue("BK_SYS_TEST_REPORT");
  if (report.empty()) return false;
  setUpProcess();
  std::string text;
  for (const std::string& argument : arguments(0, nullptr)) text += "[" + argument + "]";
  text += " BK_VALUE=" + environmentValue("BK_VALUE");
  if (const std::string handle = environmentValue("BK_SYS_TEST_HANDLE"); !handle.empty()) {
    DWORD flags = 0;
    const auto value = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(handle)));
    text += GetHandleInformation(value, &flags) ? " handle open" : " handle closed";
  }
  std::ofstream(std::filesystem::u8path(report), std::ios::binary) << text;
  std::fputs("a\nb\n", stdout);
  std::fflush(stdout);
  std::_Exit(std::atoi(environmentValue("BK_SYS_TEST_EXIT").c_str()));
}();

std::vector<std::string> childEnvironment(const std::string& report, int exitCode, const std::string& value) {
  return {"BK_SYS_TEST_REPORT=" + report, "BK_SYS_TEST_EXIT=" + std::to_string(exitCode), "BK_VALUE=" + value,
          "SystemRoot=" + environmentValue("SystemRoot")};
}

// Standard output goes to `path` while the object lives, so that a child sharing it writes there.
class CapturedOutput {
 public:
  explicit CapturedOutput(const std::string& path)
      : saved_(GetStdHandle(STD_OUTPUT_HANDLE)),
        file_(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr)) {
    SetStdHandle(STD_OUTPUT_HANDLE, file_);
  }
  ~CapturedOutput() {
    SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    CloseHandle(file_);
  }

 private:
  HANDLE saved_;
  HANDLE file_;
};

TEST(Win32Process, ArgumentsEnvironmentExitCodeAndBytesPassThrough) {
  ASSERT_FALSE(kPlaysChild);
  testsupport::TempDir tmp;
  const std::string self = *executablePath();
  const std::string report = tmp / "report.txt";
  // Spaces, quotes, trailing backslashes and characters outside every ANSI code page.
  const std::vector<std::string> argv = {self,
                                         "plain",
                                         "two words",
                                         "quote \" inside",
                                         "ends\\",
                                         "",
                                         "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x91"};
  Result<int> status = 0;
  {
    CapturedOutput output(tmp / "stdout.txt");
    SupervisedChild child;
    ASSERT_TRUE(child.start(argv, childEnvironment(report, 42, "v\xc3\xa4lue")));
    status = child.wait();
  }
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 42);
  EXPECT_EQ(testsupport::readFile(report),
            "[plain][two words][quote \" inside][ends\\][][gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x91] "
            "BK_VALUE=v\xc3\xa4lue");
  EXPECT_EQ(testsupport::readFile(tmp / "stdout.txt"), "a\nb\n");  // binary: no "\r\n"
}

// An inheritable handle of this process that is not a standard stream stays here.
TEST(Win32Process, TheChildInheritsOnlyTheStandardHandles) {
  testsupport::TempDir tmp;
  const std::string report = tmp / "report.txt";
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  std::vector<std::string> environment = childEnvironment(report, 0, "x");
  environment.push_back("BK_SYS_TEST_HANDLE=" + std::to_string(reinterpret_cast<uintptr_t>(event)));
  const std::vector<std::string> argv = {*executablePath()};
  Result<int> status = 0;
  {
    CapturedOutput output(tmp / "stdout.txt");
    SupervisedChild child;
    ASSERT_TRUE(child.start(argv, environment));
    status = child.wait();
  }
  CloseHandle(event);
  ASSERT_TRUE(status);
  EXPECT_EQ(testsupport::readFile(report), " BK_VALUE=x handle closed");
  EXPECT_EQ(testsupport::readFile(tmp / "stdout.txt"), "a\nb\n");  // the standard handles still reach it
}

TEST(Win32Process, AProgramThatIsNotThereExitsAsTheShellsDo) {
  SupervisedChild child;
  const std::vector<std::string> argv = {"no-such-program-here"};
  const Status started = child.start(argv, std::vector<std::string>{});
  ASSERT_FALSE(started);
  ASSERT_NE(started.error().as<ExitError>(), nullptr);
  EXPECT_EQ(started.error().as<ExitError>()->code, kProgramNotFound);
  EXPECT_TRUE(started.error().message().starts_with("can't start \"no-such-program-here\": "))
      << started.error().message();
}

TEST(Win32Process, AnInterruptDoesNotEndTheSupervisor) {
  SupervisedChild child;
  // Without a console there is nobody to send it: nothing to show then.
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) GTEST_SKIP() << "no console";
  Sleep(200);  // the handler runs on a thread of its own; had it not been there, we would be gone
  SUCCEED();
}

}  // namespace
}  // namespace bk::sys
