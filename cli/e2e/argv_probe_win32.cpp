// The program the end-to-end tests' `.cmd` scripts hand `%*` to under wine: it prints each
// argument the C runtime split its command line into as "[argument]" and a line end (UTF-8), and
// exits with the number of arguments, so that what cmd.exe passed on is seen exactly.
#include <windows.h>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <io.h>

int wmain(int argc, wchar_t** argv) {
  (void)_setmode(_fileno(stdout), _O_BINARY);
  for (int i = 1; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), size, nullptr, nullptr);
    text.pop_back();  // the NUL
    std::fputs(("[" + text + "]\n").c_str(), stdout);
  }
  return argc - 1;
}
