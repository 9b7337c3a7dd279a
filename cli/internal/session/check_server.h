// The one rule for what counts as a server URL, and the normalized form in which the program
// stores and compares it.
#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::session {

// The error for plain http to a host other than this machine without permission; callers compare
// against it to word their own refusal.
extern const ErrorId kPlainHTTPRefused;

// Whether plain http:// may reach a host other than this machine (what --insecure asks for).
enum class PlainHttp { refuse, allow };

inline PlainHttp plainHttpWhen(bool allowed) { return allowed ? PlainHttp::allow : PlainHttp::refuse; }

// Accepts "https://host[:port]" (and "http://" for localhost, 127.0.0.1 and [::1], or for any host
// with PlainHttp::allow), with at most a trailing "/". Returns the lower-cased scheme and host
// with port, without the "/".
Result<std::string> checkServer(std::string_view url, PlainHttp plainHttp);

// The server asked for, unchecked: `given` (a --server flag) when not empty, else
// BRINDLEKEEP_SERVER when set, else `fallback` (the built-in default).
std::string requestedServer(std::string_view given, std::string_view fallback);

// Where requestedServer's answer came from, and how to choose another, for `verb` ("sign in to",
// "use"): for the error when that server cannot be reached.
std::string requestedServerOrigin(std::string_view given, std::string_view verb);

// The same for the server a saved sign-in names.
inline constexpr std::string_view kSignedInServerOrigin =
    "the server you signed in to; `brindlekeep login --server URL` signs in to another";

}  // namespace bk::session
