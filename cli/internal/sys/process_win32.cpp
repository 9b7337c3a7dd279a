#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "errors/exit_error.h"
#include "sys/process.h"
#include "sys/win32_text.h"
#include "text/quote.h"

namespace bk::sys {

struct SupervisedChild::State {
  PROCESS_INFORMATION process{};
  bool ownGroup = false;  // Restarts::yes: each child leads a console process group
};

namespace {

void appendQuoted(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line.append(arg);
    return;
  }
  // Backslashes are literal except before a quote, where they come in pairs.
  line.push_back(L'"');
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line.push_back(arg[i]);
  }
  line.push_back(L'"');
}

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

// The arguments as one command line that the C runtime's parser splits back into exactly them.
std::wstring commandLine(std::span<const std::string> argv) {
  std::wstring line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line.push_back(L' ');
    appendQuoted(line, toWide(arg));
  }
  return line;
}

// "NAME=value" entries as a UTF-16 environment block, each ended by a NUL and the block by one
// more.
std::wstring environmentBlock(std::span<const std::string> environment) {
  std::wstring block;
  for (const std::string& entry : environment) {
    if (entry.empty()) continue;  // an empty entry would end the block early
    block.append(toWide(entry));
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  if (block.size() == 1) block.push_back(L'\0');  // an empty block is two NULs
  return block;
}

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
  std::wstring line = commandLine(argv);
  std::wstring block = environmentBlock(environment);
  STARTUPINFOW startup = sharedStreams();
  PROCESS_INFORMATION process{};
  const DWORD group = state_->ownGroup ? CREATE_NEW_PROCESS_GROUP : 0;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | group,
                      block.data(), nullptr, &startup, &process)) {
    const DWORD err = GetLastError();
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
  std::wstring line = commandLine(argv);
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
