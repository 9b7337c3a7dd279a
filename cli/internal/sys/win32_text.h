// Shared by the Windows implementations: UTF-8 to UTF-16 and back, and errors from system calls.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "errors/errors.h"
#include "sys/errno_error.h"

namespace bk::sys {

// Invalid UTF-8 becomes U+FFFD, as do lone surrogates on the way back.
std::wstring toWide(std::string_view text);
std::string toUtf8(std::wstring_view text);

// "op path: reason" for a system error code, with kNotFound for a missing file or directory.
Error windowsError(std::string_view op, std::string_view path, DWORD code);

}  // namespace bk::sys
