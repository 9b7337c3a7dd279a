// The Windows DLLs that are not among the KnownDLLs Windows always takes from System32 (WinHTTP,
// bcrypt): imported, the loader would look for them beside the program first, before any code
// of ours runs. They are loaded from System32 by full search rule on first use instead.
#pragma once

#include <windows.h>

#include <mutex>

namespace bk::sys {

// `name` of `dll` as loaded from the System32 folder only; null when either is missing (the last
// error says why).
FARPROC systemFunction(const wchar_t* dll, const char* name);

// A function of a System32 DLL, loaded on its first call; one that cannot be loaded returns
// `failed`, with the last error ERROR_MOD_NOT_FOUND.
template <class F>
class SystemFunction;

template <class R, class... P>
class SystemFunction<R (*)(P...)> {
 public:
  SystemFunction(const wchar_t* dll, const char* name, R failed) : dll_(dll), name_(name), failed_(failed) {}

  R operator()(P... args) const {
    std::call_once(loaded_, [this] {
      // Through the generic function type, which the compiler lets any function type cast to.
      function_ = reinterpret_cast<R (*)(P...)>(reinterpret_cast<void (*)()>(systemFunction(dll_, name_)));
    });
    if (function_ == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return failed_;
    }
    return function_(args...);
  }

 private:
  const wchar_t* dll_;
  const char* name_;
  R failed_;
  mutable std::once_flag loaded_;
  mutable R (*function_)(P...) = nullptr;
};

}  // namespace bk::sys

// Declares `name` in the enclosing namespace: the function of that name in `dll`, loaded from
// System32, returning `failed` when it cannot be. Call it qualified (`system32::WinHttpOpen`).
#define BK_SYSTEM32_FUNCTION(dll, name, failed) \
  const ::bk::sys::SystemFunction<decltype(&::name)> name{dll, #name, failed};
