/*
 * Runs the decoders over whole strings and compares the value, size and validity of each step, so
 * that resuming at the wrong byte after bad input shows as well as a wrong character. decodeAll
 * does the stepping for both decoders. Their tables share inputs on which they differ: "\xE2\x82"
 * before "A" is two bad steps of one byte for decodeRune and one of two bytes for
 * decodeRuneMaximalSubpart. The remaining tests cover cutting text between characters, encoding
 * and counting.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <vector>

namespace bk::text {
namespace {

// The fields of Rune with an equality operator, which Rune lacks, so that whole vectors of steps
// can be compared.
struct Step {
  char32_t value;
  size_t size;
  bool valid;
  bool operator==(const Step&) const = default;
};

// Ends only because a decoder consumes at least one byte per call, valid or not. The loop
// condition also keeps the decoders' precondition that their input is not empty.
std::vector<Step> decodeAll(std::string_view s, Rune (*decode)(std::string_view) = decodeRune) {
  std::vector<Step> steps;
  while (!s.empty()) {
    const Rune r = decode(s);
    steps.push_back({r.value, r.size, r.valid});
    s.remove_prefix(r.size);
  }
  return steps;
}

constexpr Step kBad{kReplacement, 1, false};

TEST(DecodeRune, ValidAndInvalidSequences) {
  const struct {
    const char* name;
    std::string_view input;
    std::vector<Step> want;
  } cases[] = {
      {"ascii and NUL", std::string_view("a\0", 2), {{'a', 1, true}, {0, 1, true}}},
      {"two bytes", "\xC3\xA9", {{0xE9, 2, true}}},
      {"three bytes", "\xE6\x97\xA5", {{0x65E5, 3, true}}},
      {"four bytes", "\xF0\x9F\x99\x82", {{0x1F642, 4, true}}},
      {"highest scalar", "\xF4\x8F\xBF\xBF", {{0x10FFFF, 4, true}}},
      {"genuine U+FFFD", "\xEF\xBF\xBD", {{0xFFFD, 3, true}}},
      {"lone 0xFF", "\xFF", {kBad}},
      {"stray continuation",
       "\x80"
       "a",
       {kBad, {'a', 1, true}}},
      {"overlong slash", "\xC0\xAF", {kBad, kBad}},
      {"overlong three-byte", "\xE0\x80\x80", {kBad, kBad, kBad}},
      {"surrogate half", "\xED\xA0\x80", {kBad, kBad, kBad}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}},
      {"truncated at end", "\xE2\x82", {kBad, kBad}},
      {"truncated before ascii",
       "\xE2\x82"
       "A",
       {kBad, kBad, {'A', 1, true}}},
      {"F5 lead", "\xF5\x80", {kBad, kBad}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeAll(c.input), c.want) << c.name;
  }
}

TEST(DecodeRuneMaximalSubpart, TakesABrokenSequenceUpToTheByteThatBreaksIt) {
  // The size varies here, unlike kBad: "\xF0\x9F\x99" at the end of the text is one bad step of 3.
  const auto bad = [](size_t size) { return Step{kReplacement, size, false}; };
  const struct {
    const char* name;
    std::string_view input;
    std::vector<Step> want;
  } cases[] = {
      {"valid as decodeRune",
       "a\xC3\xA9\xF0\x9F\x99\x82",
       {{'a', 1, true}, {0xE9, 2, true}, {0x1F642, 4, true}}},
      {"truncated three-byte before ascii",
       "\xE2\x82"
       "A",
       {bad(2), {'A', 1, true}}},
      {"truncated four-byte at end", "\xF0\x9F\x99", {bad(3)}},
      {"four-byte broken by a lead", "\xF0\x9F\xE6\x97\xA5", {bad(2), {0x65E5, 3, true}}},
      {"two-byte lead before ascii", "\xC3(", {bad(1), {'(', 1, true}}},
      // A second byte out of the lead's range ends the subpart at the lead.
      {"overlong", "\xE0\x80\x80", {bad(1), bad(1), bad(1)}},
      {"surrogate half", "\xED\xA0\x80", {bad(1), bad(1), bad(1)}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {bad(1), bad(1), bad(1), bad(1)}},
      {"C0 and F5 leads", "\xC0\xAF\xF5\x80", {bad(1), bad(1), bad(1), bad(1)}},
      {"stray continuations", "\x80\xBF", {bad(1), bad(1)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeAll(c.input, decodeRuneMaximalSubpart), c.want) << c.name;
  }
}

// What a writer of text in pieces may hand on now, keeping back a character still being sent.
TEST(CompletePrefixLength, KeepsBackOnlyACharacterThatCouldStillBeCompleted) {
  // The cut falls before a lead byte whose sequence may still be finished: "h\xE2\x80" gives 1,
  // keeping two bytes back. With "\xED\xA0" the second byte is already out of range, so nothing is
  // kept back and the result is 3.
  const struct {
    std::string_view input;
    size_t want;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"h\xC3\xA9", 3},
      {"h\xC3", 1},
      {"h\xE2\x80", 1},
      {"h\xE2", 1},
      {"\xF0\x9F\x99", 0},
      {"\xF0\x9F\x99\x82", 4},
      // Bytes no continuation can repair go on as they are (to be shown as U+FFFD).
      {"h\xE2\x80"
       "A",
       4},
      {"h\x80", 2},
      {"h\xC0", 2},
      {"h\xED\xA0", 3},
      {"h\xF4\x90", 3},
  };
  for (const auto& c : cases) {
    // Prints the input with its unprintable bytes escaped, as many of these are not valid UTF-8.
    EXPECT_EQ(completePrefixLength(c.input), c.want) << testing::PrintToString(std::string(c.input));
  }
}

TEST(AppendRune, RoundTripsEveryLength) {
  // These include the last value of two bytes, U+07FF, and the first of three, U+0800, where an
  // off-by-one in the length choice would show.
  for (char32_t r : {U'\0', U'A', U'\u00E9', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    std::string s;
    appendRune(s, r);
    const Rune back = decodeRune(s);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.value, r);
    EXPECT_EQ(back.size, s.size());
  }
}

TEST(RuneCount, CountsCharactersAndEachBadByte) {
  EXPECT_EQ(runeCount(""), 0u);
  EXPECT_EQ(runeCount("abc"), 3u);
  EXPECT_EQ(runeCount("h\xC3\xA9llo \xE6\x97\xA5"), 7u);
  // An encoded surrogate counts as three bad bytes, not one character; with the 'x' that makes 4.
  EXPECT_EQ(runeCount("\xED\xA0\x80x"), 4u);
}

}  // namespace
}  // namespace bk::text
