/*
 * Makes up names for temporary files without touching the file system. A pattern is checked and
 * split once, and the halves can then be joined around fresh random bits as often as a name turns
 * out to be taken.
 */
#include "sys/temporary_file.h"

#include <algorithm>

#include "sys/path.h"

namespace bk::sys {
namespace {

std::string randomName(uint64_t bits, RandomPart kind) {
  // The cast keeps the low 32 bits, so this gives one to ten digits.
  if (kind == RandomPart::kDigits) return std::to_string(static_cast<uint32_t>(bits));
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name;
  // Takes base-62 digits from the low end: 63 gives B (63 % 62 = 1), B again (63 / 62 = 1), then
  // four times A.
  for (int i = 0; i < 6; ++i, bits /= kAlphabet.size()) name.push_back(kAlphabet[bits % kAlphabet.size()]);
  return name;
}

}  // namespace

std::string NamePattern::with(uint64_t bits, RandomPart kind) const {
  return before + randomName(bits, kind) + after;
}

Result<NamePattern> namePattern(const std::string& directory, std::string_view pattern) {
  if (std::any_of(pattern.begin(), pattern.end(), isPathSeparator)) {
    return Error("open " + std::string(pattern) + ": pattern contains path separator");
  }
  // Only the last star is replaced: "a*b*c" splits into "a*b" and "c".
  const size_t star = pattern.rfind('*');
  NamePattern name{directory, std::string(star == std::string_view::npos ? "" : pattern.substr(star + 1))};
  // An empty directory gets no separator, which would turn a relative name into one at the root.
  if (!name.before.empty() && !isPathSeparator(name.before.back())) name.before.push_back(kPathSeparator);
  name.before.append(star == std::string_view::npos ? pattern : pattern.substr(0, star));
  return name;
}

}  // namespace bk::sys
