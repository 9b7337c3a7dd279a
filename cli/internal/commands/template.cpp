/*
 * Turns a template into output in two stages. parseTemplate scans for "{{" from left to right and
 * emits text and secret parts in source order, each with its starting line. fillTemplate then
 * looks the names up and joins the pieces. The parts hold views into the source, so the source
 * must outlive them until filling is done.
 */
#include "commands/template.h"

#include <algorithm>
#include <map>

#include "text/quote.h"

namespace bk::commands {
namespace {

constexpr std::string_view kBlanks = " \t";

// The early return matters: for blanks only, both searches give npos and substr would throw on
// that offset.
std::string_view trimBlanks(std::string_view s) {
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// The unsigned cast lets bytes from 0x80 up pass, so names in UTF-8 are accepted; as a signed char
// they would be negative and fail the 0x20 test.
bool isName(std::string_view s) {
  return !s.empty() && std::none_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || c == ' ' || c == '{' || c == '}' || c == '"';
  });
}

// The size check keeps a lone quote from serving as both the opening and the closing one.
bool isQuotedText(std::string_view s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' &&
         s.substr(1, s.size() - 2).find('"') == std::string_view::npos;
}

Error onLine(size_t line, std::string_view message) {
  return Error("line " + std::to_string(line) + ": " + std::string(message));
}

}  // namespace

Result<std::vector<TemplatePart>> parseTemplate(std::string_view source) {
  std::vector<TemplatePart> parts;
  size_t line = 1;
  size_t counted = 0;  // line holds the line of this offset
  // Counts only the newlines since the previous call, so offsets must never go down between calls.
  const auto lineAt = [&](size_t offset) {
    line += static_cast<size_t>(std::count(source.begin() + counted, source.begin() + offset, '\n'));
    counted = offset;
    return line;
  };

  size_t textStart = 0;
  for (size_t open = source.find("{{"); open != std::string_view::npos; open = source.find("{{", textStart)) {
    if (open > textStart)
      parts.push_back(
          {TemplatePart::Kind::text, source.substr(textStart, open - textStart), lineAt(textStart)});
    const size_t here = lineAt(open);
    const size_t close = source.find("}}", open + 2);
    const size_t lineEnd = source.find('\n', open + 2);
    // Without a later newline lineEnd is npos, the largest size_t, so the comparison is false and
    // the placeholder stands.
    if (close == std::string_view::npos || lineEnd < close) {
      return onLine(here, "{{ is not closed on its line: write {{ \"{{\" }} for a literal {{");
    }
    const std::string_view inside = trimBlanks(source.substr(open + 2, close - open - 2));
    if (isQuotedText(inside)) {
      parts.push_back({TemplatePart::Kind::text, inside.substr(1, inside.size() - 2), here});
    } else if (isName(inside)) {
      parts.push_back({TemplatePart::Kind::secret, inside, here});
    } else {
      return onLine(here, text::quote(source.substr(open, close + 2 - open)) +
                              " is not a placeholder: write {{ NAME }} for a secret or {{ \"TEXT\" }} for "
                              "literal text");
    }
    // Scanning resumes after the first "}}": in "{{API_KEY}}}}}" close is 9, so the three braces
    // from offset 11 become text.
    textStart = close + 2;
  }
  if (textStart < source.size())
    parts.push_back({TemplatePart::Kind::text, source.substr(textStart), lineAt(textStart)});
  return parts;
}

Result<FilledTemplate> fillTemplate(std::span<const TemplatePart> parts,
                                    std::span<const session::Secret> secrets) {
  std::map<std::string_view, std::string_view> values;
  for (const session::Secret& s : secrets) values.insert_or_assign(s.Name, s.Value);

  FilledTemplate filled;
  size_t size = 0;
  // This pass checks every name before anything is copied, which is why the lookup in the second
  // pass can be dereferenced unchecked.
  for (const TemplatePart& p : parts) {
    if (p.kind == TemplatePart::Kind::text) {
      size += p.text.size();
      continue;
    }
    const auto found = values.find(p.text);
    if (found == values.end()) {
      return onLine(p.line, "no secret named " + text::quote(p.text) + " in this environment");
    }
    size += found->second.size();
  }
  filled.text.reserve(size);
  for (const TemplatePart& p : parts) {
    if (p.kind == TemplatePart::Kind::text) {
      filled.text.append(p.text);
    } else {
      filled.text.append(values.find(p.text)->second);
      ++filled.secrets;
    }
  }
  return filled;
}

}  // namespace bk::commands
