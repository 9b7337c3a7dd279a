#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "sys/console_win32.h"
#include "sys/environment.h"
#include "sys/win32_text.h"

namespace bk::sys {

void setUpProcess() {
  // Exports and values are bytes: no "\n" may become "\r\n" on the way out, nor the reverse on
  // the way in.
  (void)_setmode(_fileno(stdin), _O_BINARY);
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
  writeConsoleAsUtf16();
}

bool textIsUtf8() { return true; }

std::vector<std::string> arguments(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return out;
  for (int i = 1; i < count; ++i) out.push_back(toUtf8(wide[i]));
  LocalFree(wide);
  return out;
}

std::string environmentValue(std::string_view name) {
  const std::wstring wideName = toWide(name);
  std::wstring value(256, L'\0');
  while (true) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};  // unset, or set to nothing
    if (n < value.size()) {
      value.resize(n);
      return toUtf8(value);
    }
    value.resize(n);  // n is the size needed, terminator included
  }
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    entries.push_back(toUtf8(text));
    entry += text.size() + 1;
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

std::string hostName() {
  wchar_t name[256];
  DWORD size = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "";
  return toUtf8(std::wstring_view(name, size));
}

Result<std::string> userConfigDir() {
  std::string appData = environmentValue("AppData");
  if (appData.empty()) return Error("%AppData% is not defined");
  return appData;
}

LocalTime localTime(std::time_t t) {
  LocalTime local;
  if (localtime_s(&local.fields, &t) != 0) {
    gmtime_s(&local.fields, &t);
    return local;
  }
  // The local fields read as UTC are ahead of `t` by exactly the offset.
  std::tm copy = local.fields;
  local.utcOffset = static_cast<long>(_mkgmtime(&copy) - t);
  return local;
}

std::string homeDir() { return environmentValue("USERPROFILE"); }

}  // namespace bk::sys
