// White-space trimming by the Unicode White_Space property.
#pragma once

#include <string_view>

namespace bk::text {

// `s` without leading and trailing white space (ASCII and Unicode, U+0085 and U+00A0 included).
std::string_view trimSpace(std::string_view s);

}  // namespace bk::text
