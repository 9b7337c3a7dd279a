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

// Accepts "https://host[:port]" (and "http://" for localhost, 127.0.0.1 and [::1], or for any host
// when `allow_plain_http`), with at most a trailing "/". Returns the lower-cased scheme and host
// with port, without the "/".
Result<std::string> checkServer(std::string_view url, bool allow_plain_http);

}  // namespace bk::session
