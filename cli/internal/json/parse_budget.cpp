#include "json/parse_budget.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "text/utf8.h"

namespace bk::json {
namespace {

// Documents from this size on are measured before they are parsed; below it, the parser's
// buffers are part of a command's fixed cost whatever the text holds.
constexpr size_t kMeasuredFrom = size_t{1} << 20;
// What parsing may take beside the text received, as a multiple of its size: text and parse
// together stay within four times what was received.
constexpr size_t kMostExtraPerByte = 3;

bool isLiteralStart(char c) { return c == 't' || c == 'f' || c == 'n'; }

bool endsToken(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':' || c == '[' || c == ']' ||
         c == '{' || c == '}' || c == '"';
}

}  // namespace

size_t parsedSizeBound(std::string_view text) {
  size_t indexes = 0, words = 2, strings = 0;  // the root takes two tape words
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '{' || c == '[') {
      ++indexes;
      words += 2;
      ++i;
    } else if (c == '}' || c == ']' || c == ',' || c == ':') {
      ++indexes;
      ++i;
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < n && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      j = std::min(j, n);
      ++indexes;
      ++words;
      strings += j - i - 1 + 5;
      i = j + 1;
    } else {
      ++indexes;
      words += isLiteralStart(c) ? 1 : 2;
      while (i < n && !endsToken(text[i])) ++i;
    }
  }
  return 4 * indexes + 8 * words + strings;
}

Status checkParseBudget(std::string_view text, bool validUtf8, int copies) {
  if (text.size() < kMeasuredFrom) return ok();
  // Each invalid byte grows by two, in the repaired copy and in the parsed string holding it.
  const size_t grown = validUtf8 ? 0 : 2 * text::invalidByteCount(text);
  const size_t parsedText = text.size() + grown;
  const size_t extra = (copies + (validUtf8 ? 0 : 1)) * parsedText + parsedSizeBound(text) + grown;
  if (extra <= kMostExtraPerByte * text.size()) return ok();
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MiB", static_cast<double>(text.size()) / (1 << 20));
  return Error(std::string("json: the document is too dense: reading its ") + size +
               " would take more than three times as much memory");
}

}  // namespace bk::json
