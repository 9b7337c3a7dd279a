// Identifiers exchanged with the server: canonical UUID text and new version-7 UUIDs.
#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::encoding {

// True when `s` is exactly 36 characters in the hyphenated 8-4-4-4-12 form of hexadecimal digits
// (either letter case). Braces, URN prefixes and the 32-digit form are refused.
bool isUUID(std::string_view s);

// A new version-7 UUID (Unix time in milliseconds, then random bits) in canonical lower case.
Result<std::string> newUUIDv7();

}  // namespace bk::encoding
