// Errors from system calls, in the form "<operation> <path>: <reason>". A missing file carries
// the not-found identity so that callers can tell it apart.
#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::sys {

// The file or directory does not exist (ENOENT).
inline constexpr ErrorId kNotFound{"not found"};

// "op path: reason" for `errnum`, with kNotFound for ENOENT.
Error errnoError(std::string_view op, std::string_view path, int errnum);

// The lower-case reason text for `errnum` ("permission denied").
std::string errnoText(int errnum);

// The lower-case reason for an error number that a sys function returned: an errno value on
// POSIX, a system error code on Windows.
std::string errorText(int code);

// "op path: reason" for such a number, with kNotFound for a missing file or directory.
Error systemError(std::string_view op, std::string_view path, int code);

// The reason alone ("permission denied"), attached to every error made above.
struct SystemReason {
  std::string text;
};

// "path: reason" for an error made above: what the user named and why it failed, without the
// operation or a temporary file's name. Keeps kNotFound; an error without a reason keeps its text.
Error onPath(std::string_view path, const Error& error);

// "path: reason" for an error number as systemError takes it, with kNotFound for a missing file.
Error pathError(std::string_view path, int code);

}  // namespace bk::sys
