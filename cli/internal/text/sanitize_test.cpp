/*
 * Runs a table of inputs through sanitize in both line-break modes: plain text, controls,
 * malformed UTF-8 and bidirectional formatting. Each row holds the input and the result expected
 * in each mode.
 */
#include "text/sanitize.h"

#include <gtest/gtest.h>

#include "text/quote.h"

namespace bk::text {
namespace {

TEST(Sanitize, MakesOutsideTextTerminalSafe) {
  // `single` is the result with the default mode and `multi` the one with LineBreaks::keep; they
  // differ only in the rows whose input has a real line feed.
  const struct {
    std::string_view input, single, multi;
  } cases[] = {
      {"", "", ""},
      {"plain text", "plain text", "plain text"},
      {"a\tb", "a b", "a b"},
      {"two\nlines", "two\\nlines", "two\nlines"},
      {"\x1b[31mred\x1b[0m", "?[31mred?[0m", "?[31mred?[0m"},
      {"cr\r\n", "cr?\\n", "cr?\n"},
      {std::string_view("\0\a\b\v\f\x7f", 6), "??????", "??????"},
      {"\xFF", "?", "?"},
      {"\xED\xA0\x80", "???", "???"},                    // surrogate half
      {"\xC0\xAF", "??", "??"},                          // overlong
      {"\xE2\x82", "??", "??"},                          // truncated
      {"\xC2\x85|\xC2\x9F", "?|?", "?|?"},               // C1 controls
      {"\xC2\xA0", "\xC2\xA0", "\xC2\xA0"},              // no-break space
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // a genuine U+FFFD
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x99\x82", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x99\x82",
       "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x99\x82"},
      // Embeddings, overrides and isolates could reorder the line; other format characters and
      // right-to-left text pass.
      {"\xE2\x80\xAE"
       "abc\xE2\x80\xAA|\xE2\x81\xA6|\xE2\x81\xA9",
       "?abc?|?|?", "?abc?|?|?"},
      {"\xE2\x80\x8F\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x80\xAB\xE2\x80\xA9",
       "\xE2\x80\x8F\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ?\xE2\x80\xA9",
       "\xE2\x80\x8F\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ?\xE2\x80\xA9"},
      {"\\n stays", "\\n stays", "\\n stays"},
  };
  for (const auto& c : cases) {
    // The input is printed through quote because many rows hold control or invalid bytes that
    // would garble the failure message.
    EXPECT_EQ(sanitize(c.input), c.single) << text::quote(c.input);
    // A carriage return is replaced in this mode too: "cr\r\n" keeps its line feed but gives
    // "cr?\n".
    EXPECT_EQ(sanitize(c.input, LineBreaks::keep), c.multi) << text::quote(c.input);
  }
}

}  // namespace
}  // namespace bk::text
