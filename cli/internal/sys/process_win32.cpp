#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "errors/exit_error.h"
#include "sys/environment.h"
#include "sys/process.h"
#include "sys/win32_text.h"
#include "sys/windows_launch.h"
#include "text/quote.h"

namespace bk::sys {

struct SupervisedChild::State {
  PROCESS_INFORMATION process{};
  bool ownGroup = false;  // Restarts::yes: each child leads a console process group
};

namespace {

// The console interrupt goes to every process attached to it: the child decides what it means.
BOOL WINAPI ignoreInterrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

// The process group of a child that leads its own (Restarts::yes), or 0. Read by the console
// handler, which runs on a thread of its own.
std::atomic<DWORD> g_childGroup{0};

// A child in a group of its own does not hear the console's Ctrl-C: it is passed on as the one
// event a group can be sent. Ctrl-Break reaches it from the console itself.
BOOL WINAPI passInterruptOn(DWORD event) {
  if (event == CTRL_C_EVENT) {
    if (const DWORD group = g_childGroup.load(); group != 0)
      GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group);
  }
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// The standard handles as they are now, passed on explicitly so that redirected ones reach the
// child too.
STARTUPINFOW sharedStreams() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE)
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return startup;
}

std::string systemDirectory() {
  wchar_t dir[MAX_PATH];
  const UINT length = GetSystemDirectoryW(dir, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::string() : toUtf8(std::wstring_view(dir, length));
}

std::string currentDirectory() {
  std::wstring dir(GetCurrentDirectoryW(0, nullptr), L'\0');
  dir.resize(GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data()));
  return toUtf8(dir);
}

bool isFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Zeroes a wide text the compiler may not skip: command lines and environment blocks hold secrets.
void wipe(std::wstring& text) { SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t)); }

// "NAME=value" entries as a UTF-16 environment block, each ended by a NUL and the block by one
// more. Reserved up front so that no copy of it is left behind in freed memory.
std::wstring environmentBlock(std::span<const std::string> environment) {
  size_t size = 2;
  for (const std::string& entry : environment) size += entry.size() + 1;  // UTF-16 is never longer
  std::wstring block;
  block.reserve(size);
  for (const std::string& entry : environment) {
    if (entry.empty()) continue;  // an empty entry would end the block early
    std::wstring wide = toWide(entry);
    block.append(wide);
    wipe(wide);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  if (block.size() == 1) block.push_back(L'\0');  // an empty block is two NULs
  return block;
}

// The child inherits the standard handles and nothing else of this process, whatever else was
// left inheritable (by a library, or a handle this process inherited).
class InheritOnly {
 public:
  explicit InheritOnly(const STARTUPINFOW& startup) {
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
      if (h != nullptr && h != INVALID_HANDLE_VALUE &&
          std::find(handles_.begin(), handles_.end(), h) == handles_.end())
        handles_.push_back(h);
    }
    if (handles_.empty()) return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list);
      return;
    }
    list_ = list;
  }
  ~InheritOnly() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;

  // False when there is nothing to inherit; CreateProcessW must not be asked to inherit then.
  bool any() const { return !handles_.empty(); }
  // Null when the list could not be made: the start then fails rather than pass on everything.
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

SupervisedChild::SupervisedChild(Restarts restarts) : state_(std::make_unique<State>()) {
  state_->ownGroup = restarts == Restarts::yes;
  SetConsoleCtrlHandler(state_->ownGroup ? passInterruptOn : ignoreInterrupt, TRUE);
}

SupervisedChild::~SupervisedChild() {
  g_childGroup.store(0);
  if (state_->process.hProcess != nullptr) CloseHandle(state_->process.hProcess);
  SetConsoleCtrlHandler(state_->ownGroup ? passInterruptOn : ignoreInterrupt, FALSE);
}

Status SupervisedChild::start(std::span<const std::string> argv, std::span<const std::string> environment) {
  if (argv.empty()) return Error("no program to run");
  program_ = argv[0];
  // Found as the shells find it, minus the current directory and this program's folder, and
  // started by its full path: CreateProcessW's own search looks in both first.
  const std::string path = environmentValue("PATH");
  const std::string pathext = environmentValue("PATHEXT");
  const std::string here = currentDirectory();
  const std::string system = systemDirectory();
  if (system.empty()) return Error("can't start " + text::quote(program_) + ": the system folder is unknown");
  const Result<windows::Launch> launch = windows::planLaunch(argv, {path, pathext, here, system}, isFile);
  if (!launch) return Error::wrap("can't start " + text::quote(program_) + ": ", launch.error());
  const std::wstring application = toWide(launch->application);
  std::wstring line = toWide(launch->commandLine);
  std::wstring block = environmentBlock(environment);
  STARTUPINFOEXW startup{};
  startup.StartupInfo = sharedStreams();
  startup.StartupInfo.cb = sizeof startup;
  const InheritOnly inherit(startup.StartupInfo);
  if (inherit.any() && inherit.list() == nullptr) {
    wipe(line);
    wipe(block);
    return withExitCode(
        Error("can't start " + text::quote(program_) +
              ": could not limit what it inherits: " + errorText(static_cast<int>(GetLastError()))),
        kProgramNotExecutable);
  }
  startup.lpAttributeList = inherit.list();
  PROCESS_INFORMATION process{};
  const DWORD group = state_->ownGroup ? CREATE_NEW_PROCESS_GROUP : 0;
  const BOOL started =
      CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, inherit.any(),
                     CREATE_UNICODE_ENVIRONMENT | group | (inherit.any() ? EXTENDED_STARTUPINFO_PRESENT : 0),
                     block.data(), nullptr, &startup.StartupInfo, &process);
  const DWORD err = GetLastError();
  // The child has its own copies now.
  wipe(line);
  wipe(block);
  if (!started) {
    // The shells' statuses for a program that never ran, which scripts test for.
    const bool notFound =
        err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME;
    return withExitCode(
        Error("can't start " + text::quote(program_) + ": " + errorText(static_cast<int>(err))),
        notFound ? kProgramNotFound : kProgramNotExecutable);
  }
  CloseHandle(process.hThread);
  if (state_->process.hProcess != nullptr) CloseHandle(state_->process.hProcess);  // one stopped before
  state_->process = process;
  if (state_->ownGroup) g_childGroup.store(process.dwProcessId);
  return ok();
}

Result<int> SupervisedChild::wait() {
  const HANDLE child = state_->process.hProcess;
  DWORD code = 0;
  if (WaitForSingleObject(child, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(child, &code)) {
    return Error("waiting for " + text::quote(program_) + ": " + errorText(static_cast<int>(GetLastError())));
  }
  return static_cast<int>(code);
}

Result<std::optional<int>> SupervisedChild::waitFor(std::chrono::milliseconds limit) {
  const HANDLE child = state_->process.hProcess;
  const DWORD waited = WaitForSingleObject(child, static_cast<DWORD>(limit.count()));
  if (waited == WAIT_TIMEOUT) return std::optional<int>();
  DWORD code = 0;
  if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(child, &code)) {
    return Error("waiting for " + text::quote(program_) + ": " + errorText(static_cast<int>(GetLastError())));
  }
  return std::optional<int>(static_cast<int>(code));
}

Result<int> SupervisedChild::stop(std::chrono::milliseconds grace) {
  const HANDLE child = state_->process.hProcess;
  // Without a group of its own, or a console to send through, termination is the only way.
  const bool asked =
      state_->ownGroup && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, state_->process.dwProcessId) != 0;
  g_childGroup.store(0);
  if (!asked || WaitForSingleObject(child, static_cast<DWORD>(grace.count())) == WAIT_TIMEOUT) {
    TerminateProcess(child, 1);
  }
  DWORD code = 0;
  if (WaitForSingleObject(child, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(child, &code)) {
    return Error("waiting for " + text::quote(program_) + ": " + errorText(static_cast<int>(GetLastError())));
  }
  return static_cast<int>(code);
}

// Windows has no signals: a console interrupt ends the child with an exit code.
void rememberIgnoredSignals() {}

Status handOverSupervision(std::span<const std::string>, std::span<const std::string>,
                           std::span<const std::string>) {
  return Error("no hand-over on Windows");  // the supervisor there is this process
}

std::optional<Result<Handover>> takeHandover() { return std::nullopt; }

void endOnTerminationAsProcessOne() {}

int interruptThatEndedTheChild() { return 0; }

void endBySignal(int signal) { std::_Exit(128 + signal); }

Status openInBrowser(std::string_view link, std::span<const std::string> environment) {
  // The system's own rundll32, named by its full path: a bare name is looked for in the current
  // directory too, where a checked-out repository could hold a program of that name.
  wchar_t systemDir[MAX_PATH];
  const UINT length = GetSystemDirectoryW(systemDir, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return Error("could not start the browser");
  const std::wstring program = std::wstring(systemDir, length) + L"\\rundll32.exe";
  const std::vector<std::string> argv = {"rundll32", "url.dll,FileProtocolHandler", std::string(link)};
  std::wstring line = toWide(windows::cRuntimeCommandLine(argv));
  std::wstring block = environmentBlock(environment);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // No handles of ours and no console: the opener's output goes nowhere.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, block.data(), nullptr, &startup,
                      &process)) {
    return Error("could not start the browser");
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ok();
}

}  // namespace bk::sys
