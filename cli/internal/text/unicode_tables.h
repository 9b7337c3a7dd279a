// What the generated unicode_tables.cpp defines, for unicode.cpp alone.
#pragma once

#include <cstdint>

#include "text/unicode.h"

namespace bk::text::detail {

inline constexpr uint8_t kWhiteSpace = 1;
inline constexpr uint8_t kSpecialUpper = 2;  // the full upper-case mapping is in specialUpper()

// Case mappings are stored as differences from the code point, so that every letter of an
// alphabet shares one record.
struct CharProperties {
  GeneralCategory category;
  uint8_t flags;
  int32_t upperDelta;
  int32_t lowerDelta;
  int32_t foldDelta;
};

struct SpecialUpper {
  char32_t code;
  uint8_t length;
  char32_t upper[3];
};

// The version of the Unicode Character Database the tables come from, like "15.0.0".
extern const char kUnicodeVersion[];

// The properties of `c`; beyond U+10FFFF those of U+10FFFF, which has no case mappings.
const CharProperties& charProperties(char32_t c);

// The full upper-case mapping of a code point whose properties have kSpecialUpper.
const SpecialUpper& specialUpper(char32_t c);

}  // namespace bk::text::detail
