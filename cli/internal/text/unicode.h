// Character properties from the Unicode Character Database (the version is named at the top of
// unicode_tables.cpp), for the few places where ASCII rules are not enough: what quoting shows
// as is, what trimming removes, and case-insensitive matching and upper-casing of names.
#pragma once

#include <cstdint>
#include <string>

namespace bk::text {

// The two-letter names of the Unicode general categories, grouped by their first letter: the
// letters, marks, numbers, punctuation and symbols come before the separators and the others, so
// that "is one of L, M, N, P, S" is one comparison.
// clang-format off
enum class GeneralCategory : uint8_t {
  Lu, Ll, Lt, Lm, Lo,
  Mn, Mc, Me,
  Nd, Nl, No,
  Pc, Pd, Ps, Pe, Pi, Pf, Po,
  Sm, Sc, Sk, So,
  Zs, Zl, Zp,
  Cc, Cf, Cs, Co, Cn,
};
// clang-format on

// Cn (unassigned) beyond U+10FFFF too, where the mappings below leave values as they are.
GeneralCategory generalCategory(char32_t c);

// True for letters, marks, numbers, punctuation and symbols (categories L, M, N, P and S).
inline bool isLetterMarkNumberPunctuationOrSymbol(GeneralCategory c) { return c <= GeneralCategory::So; }

// The White_Space property: ASCII's spaces, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
bool isWhiteSpace(char32_t c);

// Simple (one-to-one) mappings: what they give for "ß" is "ß". Folding is without the Turkic
// rules, so "I" folds to "i" and "İ" to itself.
char32_t simpleFold(char32_t c);
char32_t simpleUpper(char32_t c);
char32_t simpleLower(char32_t c);

// Appends the UTF-8 of the full upper-case mapping of `c` (a scalar value): the one-to-many
// mappings of SpecialCasing.txt that hold in every language ("ß" becomes "SS", "ŉ" becomes
// "ʼN"), else the simple one.
void appendFullUpper(std::string& out, char32_t c);

}  // namespace bk::text
