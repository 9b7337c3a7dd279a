// "Did you mean ...?": the known word closest to a mistyped one.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace bk::text {

// Levenshtein distance over bytes: insertions, deletions and substitutions each count one.
size_t editDistance(std::string_view a, std::string_view b);

// The candidate that `word` most likely misspells: one equal to it apart from ASCII letter case,
// else the nearest one at most two edits away that keeps something of it (a word every one of
// whose characters must change is no hint). Ties go to the earlier candidate; none when nothing is
// close.
std::optional<std::string_view> closest(std::string_view word, std::span<const std::string_view> candidates);

}  // namespace bk::text
