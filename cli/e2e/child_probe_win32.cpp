// The child the end-to-end tests give `run` when they drive brindlekeep.exe under wine: it writes
// its environment block to the file its first argument names (UTF-8, each entry ended by a NUL),
// prints "out" and exits with the status its second argument names.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include <fcntl.h>
#include <io.h>

int main(int argc, char** argv) {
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
