#include "sys/win32_system_library.h"

namespace bk::sys {

FARPROC systemFunction(const wchar_t* dll, const char* name) {
  // Loaded once and kept: each function's pointer is kept by its caller.
  const HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module == nullptr ? nullptr : GetProcAddress(module, name);
}

}  // namespace bk::sys
