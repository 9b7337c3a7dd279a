// A UTF-8 decoder that reports every invalid byte on its own, so that callers can mark each one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bk::text {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Rune {
  char32_t value;  // kReplacement when !valid
  size_t size;     // bytes consumed: 1 to 4; always 1 when !valid
  bool valid;
};

// Decodes the character at the start of non-empty `s`. An overlong form, a surrogate, a value
// above U+10FFFF, a stray continuation byte or a truncated sequence yields {U+FFFD, 1, false}:
// only the first byte is consumed and the next one is examined afresh.
Rune decodeRune(std::string_view s);

// decodeRune, except that an ill-formed sequence is consumed up to the byte that breaks it off (its
// maximal subpart, Unicode's recommended practice and ICU's U8_NEXT): "\xE2\x82A" is one U+FFFD,
// then "A". Case-insensitive name matching has always compared invalid text this way.
Rune decodeRuneMaximalSubpart(std::string_view s);

// The length of `s` without a trailing sequence that is cut short but could still be completed
// by the bytes that follow ("\xC3" of "\xC3\xA9"): the part a writer can hand on now when the
// text arrives in pieces. Invalid bytes count as complete.
size_t completePrefixLength(std::string_view s);

// Appends the UTF-8 encoding of a valid scalar value.
void appendRune(std::string& out, char32_t r);

// `s` with each invalid UTF-8 byte replaced by U+FFFD (three bytes).
std::string replaceInvalid(std::string_view s);

// The number of bytes replaceInvalid would replace.
size_t invalidByteCount(std::string_view s);

// The number of characters in `s`, each invalid byte counting as one.
size_t runeCount(std::string_view s);

}  // namespace bk::text
