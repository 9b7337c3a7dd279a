/*
 * Splits a line into words and lays them out greedily, starting a new line under the indent when
 * the next word and its blank no longer fit.
 */
#include "text/wrap.h"

#include <algorithm>
#include <vector>

#include "text/utf8.h"

namespace bk::text {
namespace {

// The loop runs one step past the end so that the last word is closed too. The words are views
// into `s`, which must outlive them.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> found;
  int depth = 0;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i <= s.size(); ++i) {
    const bool end = i == s.size() || (s[i] == ' ' && depth <= 0);
    if (end) {
      if (start != std::string_view::npos) found.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
      continue;
    }
    if (start == std::string_view::npos) start = i;
    if (s[i] == '[') ++depth;
    if (s[i] == ']') --depth;
  }
  return found;
}

}  // namespace

std::string wrap(std::string_view line, size_t indent, size_t width) {
  // Widening comes first: indent 10 and width 12 give 30, so the text keeps its 20 characters.
  width = std::max(width, indent + kNarrowestText);
  const std::string_view head = line.substr(0, std::min(indent, line.size()));
  std::string out(head);
  size_t column = runeCount(head);
  bool wordOnLine = false;
  for (std::string_view word : words(line.substr(head.size()))) {
    const size_t size = runeCount(word);
    // The 1 is the blank before the word. The first word on a line is never moved, however long it
    // is.
    if (wordOnLine && column + 1 + size > width) {
      out.append("\n").append(indent, ' ');
      column = indent;
      wordOnLine = false;
    }
    if (wordOnLine) {
      out += ' ';
      ++column;
    }
    out.append(word);
    column += size;
    wordOnLine = true;
  }
  return out + "\n";
}

}  // namespace bk::text
