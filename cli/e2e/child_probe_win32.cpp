// The child the end-to-end tests give `run` when they drive brindlekeep.exe under wine: it writes
// its environment block to the file its first argument names (UTF-8, each entry ended by a NUL),
// prints "out" and exits with the status its second argument names.
//
//   child_probe watch LOG DONE CODE leave|ignore
// is the child of the `run --watch` tests: it appends "PID VALUE-OF-API_KEY" to LOG, waits for the
// file DONE to appear and exits with CODE; with "ignore", Ctrl-Break does not end it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <fcntl.h>
#include <io.h>

namespace {

BOOL WINAPI ignoreBreak(DWORD event) { return event == CTRL_BREAK_EVENT || event == CTRL_C_EVENT; }

int watched(char** argv) {
  if (std::strcmp(argv[5], "ignore") == 0) SetConsoleCtrlHandler(ignoreBreak, TRUE);
  const char* value = std::getenv("API_KEY");
  std::FILE* log = std::fopen(argv[2], "ab");
  if (log == nullptr) return 101;
  std::fprintf(log, "%lu %s\n", static_cast<unsigned long>(GetCurrentProcessId()),
               value == nullptr ? "" : value);
  std::fclose(log);
  while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES) Sleep(20);
  return std::atoi(argv[4]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "watch") == 0) return watched(argv);
  if (argc != 3) return 100;
  std::string block;
  wchar_t* environment = GetEnvironmentStringsW();
  for (const wchar_t* entry = environment; *entry; entry += std::wcslen(entry) + 1) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, entry, -1, nullptr, 0, nullptr, nullptr);
    std::string text(size, '\0');  // the entry and its NUL
    WideCharToMultiByte(CP_UTF8, 0, entry, -1, text.data(), size, nullptr, nullptr);
    block += text;
  }
  FreeEnvironmentStringsW(environment);
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) return 101;
  std::fwrite(block.data(), 1, block.size(), file);
  std::fclose(file);
  (void)_setmode(_fileno(stdout), _O_BINARY);
  std::fputs("out\n", stdout);
  return std::atoi(argv[2]);
}
