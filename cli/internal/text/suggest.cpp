/*
 * Finds a likely intended word in two passes over the candidates: first a match that ignores ASCII
 * case, then the smallest edit distance within a fixed limit.
 */
#include "text/suggest.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "text/ascii.h"

namespace bk::text {
namespace {

constexpr size_t kMaxEdits = 2;

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace

size_t editDistance(std::string_view a, std::string_view b) {
  // One row of the classic table at a time.
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous row's value at j - 1, which the loop has overwritten by the time it is
    // needed.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::optional<std::string_view> closest(std::string_view word, std::span<const std::string_view> candidates) {
  for (std::string_view c : candidates) {
    if (equalIgnoringAsciiCase(word, c)) return c;
  }
  std::optional<std::string_view> best;
  // Starting one above the limit lets the strict comparison below enforce it, and also keeps the
  // earlier of two equal candidates.
  size_t bestDistance = kMaxEdits + 1;
  for (std::string_view c : candidates) {
    const size_t d = editDistance(word, c);
    // "x" against "ls" has distance 2 and longest length 2, so it is rejected.
    if (d < bestDistance && d < std::max(word.size(), c.size())) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace bk::text
