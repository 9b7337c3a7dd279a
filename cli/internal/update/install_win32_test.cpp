// Replacing the running program on Windows, where its file can be moved aside but not replaced.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "sys/environment.h"
#include "sys/files.h"
#include "testing/files.h"
#include "update/install.h"

namespace bk::update {
namespace {

// Started with BK_INSTALL_TEST_WAIT set, this program only waits to be ended: a running program.
const bool kWaits = [] {
  if (sys::environmentValue("BK_INSTALL_TEST_WAIT").empty()) return false;
  Sleep(60000);
  std::_Exit(0);
}();

class Running {
 public:
  explicit Running(const std::string& program) {
    SetEnvironmentVariableW(L"BK_INSTALL_TEST_WAIT", L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring line = L"\"" + std::filesystem::u8path(program).wstring() + L"\"";
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process_) != FALSE;
    SetEnvironmentVariableW(L"BK_INSTALL_TEST_WAIT", nullptr);
    Sleep(300);  // until its file is in use
  }
  ~Running() {
    if (!started_) return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  bool started() const { return started_; }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

TEST(Win32Replace, TheRunningProgramIsMovedAsideAndRemovedAtALaterStart) {
  ASSERT_FALSE(kWaits);
  testsupport::TempDir tmp;
  const std::string program = tmp / "brindlekeep.exe";
  std::filesystem::copy_file(std::filesystem::u8path(*sys::executablePath()),
                             std::filesystem::u8path(program));
  const std::string before = testsupport::readFile(program);
  {
    Running running(program);
    ASSERT_TRUE(running.started());
    const Status replaced = replace(program, "the new program");
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_EQ(testsupport::readFile(program), "the new program");
    EXPECT_TRUE(testsupport::readFile(program + ".old") == before);
    EXPECT_EQ(testsupport::listDir(tmp.path()),
              (std::vector<std::string>{"brindlekeep.exe", "brindlekeep.exe.old"}));
  }
  // What every start does once the old program has ended.
  ASSERT_TRUE(sys::removeFile(program + ".old"));
  EXPECT_EQ(testsupport::listDir(tmp.path()), std::vector<std::string>{"brindlekeep.exe"});
}

}  // namespace
}  // namespace bk::update
