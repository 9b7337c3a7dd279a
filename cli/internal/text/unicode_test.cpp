// Every code point through the generated tables and through ICU, which did this work before and
// whose answers users have seen: any difference is a change in what they see.
#include "text/unicode.h"

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/quote.h"
#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace bk::text {
namespace {

// The highest Unicode code point; loops that use it as their bound must include it.
constexpr char32_t kLast = 0x10FFFF;

// Counts the code points where a property differs from ICU's and shows the first few.
class Differences {
 public:
  explicit Differences(const char* property) : property_(property) {}
  // Reports when the object leaves scope, so one run over the code points yields a single failure
  // per property, and the findings still appear if an ASSERT ends the test early.
  ~Differences() {
    EXPECT_EQ(count_, 0u) << property_ << " differs from ICU's at " << count_ << " code points:" << shown_;
  }

  template <class T>
  void check(char32_t c, const T& ours, const T& icu) {
    // The counter moves only when the values differ. It goes on counting past 20 so that the total
    // is right, while the text lists just the first twenty.
    if (ours == icu || ++count_ > 20) return;
    char where[16];
    std::snprintf(where, sizeof where, "U+%04X", static_cast<unsigned>(c));
    shown_ += "\n  " + std::string(where) + ": ours " + describe(ours) + ", ICU's " + describe(icu);
  }

 private:
  // The overloads follow the type given to check. A plain const char* would convert to bool before
  // string_view, so names must arrive as string_view.
  static std::string describe(std::string_view name) { return std::string(name); }
  static std::string describe(bool b) { return b ? "yes" : "no"; }
  static std::string describe(UChar32 c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
  }
  // Shows UTF-8 as hex bytes, since two mappings can look alike on a terminal: "SS" prints as 53
  // 53.
  static std::string describe(const std::string& utf8) {
    std::string out;
    for (unsigned char b : utf8) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", b);
      out += hex;
    }
    return out;
  }

  const char* property_;
  size_t count_ = 0;
  std::string shown_;
};

// And two beyond U+10FFFF, which ICU calls unassigned and maps to themselves.
std::vector<char32_t> everyCodePointAndBeyond() {
  std::vector<char32_t> all;
  // Zero to kLast makes kLast + 1 values, and the two extra ones bring it to kLast + 3.
  all.reserve(kLast + 3);
  for (char32_t c = 0; c <= kLast; ++c) all.push_back(c);
  all.push_back(kLast + 1);
  all.push_back(0x1FFFFF);
  return all;
}

TEST(UnicodeTables, SameUnicodeVersionAsIcu) {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  // The dot added to ICU's text in the check below ends the last field, so that "15.1" would not
  // pass as a prefix of "15.10.0".
  u_versionToString(version, text);
  // ICU drops trailing zero fields: "15.0" for 15.0.0.
  EXPECT_TRUE(std::string_view(detail::kUnicodeVersion).starts_with(std::string(text) + "."))
      << "tables " << detail::kUnicodeVersion << ", ICU " << text;
}

TEST(UnicodeTables, GeneralCategoryMatchesIcu) {
  // In the order of GeneralCategory.
  constexpr std::string_view kNames[] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                                         "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
                                         "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};
  constexpr uint32_t kPrintable = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  Differences category("the general category");
  Differences printable("being a letter, mark, number, punctuation or symbol");
  for (char32_t c : everyCodePointAndBeyond()) {
    const auto u = static_cast<UChar32>(c);
    const GeneralCategory ours = generalCategory(c);
    // Both values must have the same type for the template to deduce T, hence the explicit
    // string_view around ICU's C string; it also makes the comparison one of text and not of
    // pointers.
    category.check(c, kNames[static_cast<size_t>(ours)],
                   std::string_view(
                       u_getPropertyValueName(UCHAR_GENERAL_CATEGORY, u_charType(u), U_SHORT_PROPERTY_NAME)));
    // Checks the single comparison in isLetterMarkNumberPunctuationOrSymbol against ICU's category
    // masks, so moving an enumerator across the So boundary would show up here.
    printable.check(c, isLetterMarkNumberPunctuationOrSymbol(ours), (U_GET_GC_MASK(u) & kPrintable) != 0);
  }
}

TEST(UnicodeTables, WhiteSpaceAndSimpleMappingsMatchIcu) {
  Differences space("White_Space");
  Differences fold("simple case folding");
  Differences upper("the simple upper-case mapping");
  Differences lower("the simple lower-case mapping");
  for (char32_t c : everyCodePointAndBeyond()) {
    const auto u = static_cast<UChar32>(c);
    space.check(c, isWhiteSpace(c), static_cast<bool>(u_isUWhiteSpace(u)));
    // The default option leaves out the Turkic rules, as simpleFold does; with them "I" would fold
    // to a dotless i and differ.
    fold.check(c, static_cast<UChar32>(simpleFold(c)), u_foldCase(u, U_FOLD_CASE_DEFAULT));
    upper.check(c, static_cast<UChar32>(simpleUpper(c)), u_toupper(u));
    lower.check(c, static_cast<UChar32>(simpleLower(c)), u_tolower(u));
  }
}

TEST(UnicodeTables, FullUpperMatchesIcuRootLocale) {
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name selects the root locale, so the result does not depend on the machine's
  // settings. The deleter closes the map on an early return from an ASSERT as well.
  const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                                 ucasemap_close);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  Differences full("the full upper-case mapping");
  std::string source, ours;
  // A full upper-case mapping has at most three code points, so at most 12 bytes of UTF-8; this
  // leaves ample room.
  char icu[64];
  for (char32_t c = 0; c <= kLast; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates have no UTF-8 form
    source.clear();
    appendRune(source, c);
    ours.clear();
    appendFullUpper(ours, c);
    // ICU calls do nothing when the status passed in already holds an error, and warnings can
    // linger in it, so each call starts clean.
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToUpper(map.get(), icu, sizeof icu, source.data(),
                                           static_cast<int32_t>(source.size()), &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // The length comes from n and not from a terminating zero, because U+0000 maps to a single
    // zero byte that must be compared too.
    full.check(c, ours, std::string(icu, static_cast<size_t>(n)));
  }
}

// The root locale has no context rules for upper-casing (those are Turkish, Lithuanian and
// Greek), so a text upper-cases character by character: these would show it if not.
TEST(UnicodeTables, FullUpperOfATextIsThatOfItsCharacters) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                                 ucasemap_close);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  for (std::string_view text : {
           "i\xCC\x87 li\xCC\x87\xCC\x81 \xC4\xB1",  // i + dot above, dotless i
           "\xCE\x8C\xCE\xA3\xCE\x9F\xCF\x83 \xCE\xBF\xCF\x82 \xCE\x90 \xE1\xBE\xB3",  // Greek accents,
                                                                                       // sigmas,
                                                                                       // ypogegrammeni
           "\xEF\xAC\x83 \xC5\x89 \xC7\xB0 \xC3\x9F\xCC\x81",  // ligature, ŉ, ǰ, ß + accent
       }) {
    // Our side maps one rune at a time and joins the results, while ICU gets the whole text in one
    // call and could apply context rules; equal output shows that none are needed.
    std::string ours;
    for (std::string_view rest = text; !rest.empty();) {
      const Rune r = decodeRune(rest);
      appendFullUpper(ours, r.value);
      rest.remove_prefix(r.size);
    }
    char icu[256];
    const int32_t n = ucasemap_utf8ToUpper(map.get(), icu, sizeof icu, text.data(),
                                           static_cast<int32_t>(text.size()), &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    EXPECT_EQ(ours, std::string(icu, static_cast<size_t>(n))) << quote(text);
  }
}

// Case-insensitive name matching decodes as ICU's U8_NEXT_OR_FFFD did: every string of up to four
// bytes drawn from the bytes where UTF-8's rules change decodes into the same steps.
TEST(DecodeRuneMaximalSubpart, MatchesIcu) {
  // These are the edges of UTF-8's byte ranges: 80 and BF bound continuation bytes, 9F and A0
  // matter after E0 and ED, 8F and 90 after F0 and F4, and C0, C1, F5 and FF never occur in valid
  // text.
  constexpr unsigned char kBytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                      0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                      0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  constexpr size_t n = std::size(kBytes);
  size_t differences = 0;
  std::string s;
  for (size_t length = 1; length <= 4; ++length) {
    // With 25 bytes this is 25, 625, 15625 and 390625 strings for lengths one to four.
    size_t combinations = 1;
    for (size_t i = 0; i < length; ++i) combinations *= n;
    for (size_t k = 0; k < combinations; ++k) {
      s.clear();
      // Reads k as a base-25 number, lowest digit first: for length 2, k = 27 has the digits 2 and
      // 1 and gives the bytes 7F 41.
      for (size_t i = 0, rest = k; i < length; ++i, rest /= n)
        s.push_back(static_cast<char>(kBytes[rest % n]));
      std::string ours, icu;
      for (std::string_view v = s; !v.empty();) {
        const Rune r = decodeRuneMaximalSubpart(v);
        appendRune(ours, r.value);
        // The digit records how many bytes the step took. For E1 80, one step over both bytes
        // leaves U+FFFD and "2", whereas two steps would leave U+FFFD and "1" twice.
        ours += static_cast<char>('0' + r.size);
        v.remove_prefix(r.size);
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
      for (int32_t i = 0, size = static_cast<int32_t>(s.size()); i < size;) {
        const int32_t start = i;
        UChar32 c;
        // The macro advances i itself and sets c to U+FFFD for ill-formed input, so the loop has
        // no increment and i - start is the size of the step.
        U8_NEXT_OR_FFFD(bytes, i, size, c);
        appendRune(icu, static_cast<char32_t>(c));
        icu += static_cast<char>('0' + (i - start));
      }
      // Each differing string is counted, but only the first ten get a failure of their own; the
      // check after the loops gives the total.
      if (ours != icu && ++differences <= 10) ADD_FAILURE() << "decoding differs from ICU's for " << quote(s);
    }
  }
  EXPECT_EQ(differences, 0u);
}

}  // namespace
}  // namespace bk::text
