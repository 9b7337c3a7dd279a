/*
 * Asks the Windows console about itself, reads a line from it and switches its echo off and on.
 * EchoOff::on saves the input mode and registers a control handler; either that handler or the
 * destructor puts the mode back, with an atomic flag deciding which. Reading relies on line input,
 * which turning the echo off also enables. Discarding pending lines is meant to follow a read.
 */
#include <windows.h>

#include <atomic>

#include "sys/terminal.h"
#include "sys/win32_text.h"

namespace bk::sys {
namespace {

HANDLE handleOf(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::kInput    ? STD_INPUT_HANDLE
                      : stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE
                                                          : STD_ERROR_HANDLE);
}

// Shared with the console's control handler, which runs on a thread of its own.
std::atomic<DWORD> savedMode{0};
// True while a mode is waiting to be restored.
std::atomic<bool> echoIsOff{false};

void restoreEcho() {
  // The exchange lets just one caller restore, even when the destructor and the handler's thread
  // arrive together.
  if (echoIsOff.exchange(false)) SetConsoleMode(handleOf(StandardStream::kInput), savedMode.load());
}

// Puts the echo back and lets the interrupt take its course.
BOOL WINAPI restoreOnInterrupt(DWORD) {
  restoreEcho();
  // FALSE passes the event on to the next handler; the default one ends the process.
  return FALSE;
}

// Call it straight after the failing call, before another one replaces the last error.
std::string systemReason() { return errorText(static_cast<int>(GetLastError())); }

}  // namespace

bool isTerminal(StandardStream stream) {
  DWORD mode = 0;
  // GetConsoleMode fails for files and pipes, which makes it the test for a console.
  return GetConsoleMode(handleOf(stream), &mode) != 0;
}

std::optional<size_t> terminalColumns(StandardStream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handleOf(stream), &info)) return std::nullopt;
  // The visible window counts, not the wider scroll buffer. Both edges are inclusive: Left 0 and
  // Right 119 make 120 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return static_cast<size_t>(columns);
}

Result<std::unique_ptr<EchoOff>> EchoOff::on() {
  const HANDLE input = handleOf(StandardStream::kInput);
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode))
    return Error("could not read the terminal's settings: " + systemReason());
  // Mode, handler and flag are set before the echo goes off, so an interrupt at any point after
  // that finds what it needs to restore.
  savedMode = mode;
  SetConsoleCtrlHandler(restoreOnInterrupt, TRUE);
  echoIsOff = true;
  if (!SetConsoleMode(input, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT)) {
    // Fetched before the clean-up, whose own calls could replace the last error.
    const std::string reason = systemReason();
    echoIsOff = false;
    SetConsoleCtrlHandler(restoreOnInterrupt, FALSE);
    return Error("could not turn off the terminal's echo: " + reason);
  }
  return std::unique_ptr<EchoOff>(new EchoOff());
}

EchoOff::~EchoOff() {
  // Restored while the handler is still registered, so an interrupt in between can't leave the
  // echo off.
  restoreEcho();
  SetConsoleCtrlHandler(restoreOnInterrupt, FALSE);
}

Result<std::optional<std::string>> readTerminalLine() {
  // The console hands over whole lines in UTF-16, "\r\n" included.
  const HANDLE input = handleOf(StandardStream::kInput);
  // A line longer than 256 units arrives in pieces, collected until one ends in a newline.
  std::wstring line;
  while (true) {
    wchar_t buffer[256];
    DWORD n = 0;
    if (!ReadConsoleW(input, buffer, 256, &n, nullptr)) {
      return Error("could not read the value from the terminal: " + systemReason());
    }
    if (n == 0) return std::optional<std::string>();
    line.append(buffer, n);
    if (line.back() == L'\n') break;
  }
  line.pop_back();
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  // Ctrl-Z at the start of a line is the console's end of input.
  if (line.starts_with(L'\x1a')) return std::optional<std::string>();
  std::string text = toUtf8(line);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  return std::optional<std::string>(std::move(text));
}

bool discardPendingLines() {
  const HANDLE input = handleOf(StandardStream::kInput);
  INPUT_RECORD records[64];
  DWORD n = 0;
  // Peeking leaves the records in the queue, so nothing is lost when no text is found.
  if (!PeekConsoleInputW(input, records, 64, &n)) return false;
  bool pending = false;
  for (DWORD i = 0; i < n; ++i) {
    const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
    // Only key presses that carry a character count. The release of the Enter key that ended the
    // line, lone Shift presses and mouse or focus events don't.
    pending = pending || (records[i].EventType == KEY_EVENT && key.bKeyDown && key.uChar.UnicodeChar != 0);
  }
  if (pending) FlushConsoleInputBuffer(input);
  // The records may hold part of a pasted secret. SecureZeroMemory is not optimised away, as a
  // memset of an array about to go out of scope may be.
  SecureZeroMemory(records, sizeof records);
  return pending;
}

}  // namespace bk::sys
