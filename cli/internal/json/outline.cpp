#include "json/outline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "json/dom.h"
#include "json/json.h"
#include "json/parse.h"

namespace bk::json {
namespace {

constexpr size_t kValueBytes = sizeof(Value);
static_assert(kValueBytes == 16);

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What a byte is to the scan, outside strings; kOther bytes make up numbers and literals.
enum ByteKind : unsigned char { kOther, kSpace, kSeparator, kOpen, kClose, kQuote };

constexpr std::array<ByteKind, 256> kByteKinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (unsigned char c : {' ', '\t', '\n', '\r'}) kinds[c] = kSpace;
  kinds[','] = kinds[':'] = kSeparator;
  kinds['['] = kinds['{'] = kOpen;
  kinds[']'] = kinds['}'] = kClose;
  kinds['"'] = kQuote;
  return kinds;
}();

ByteKind kindOf(char c) { return kByteKinds[static_cast<unsigned char>(c)]; }

size_t skipSpace(std::string_view text, size_t i) {
  while (i < text.size() && isSpace(text[i])) ++i;
  return i;
}

// Just past the closing quote of the string whose opening quote is at `i`, or the end of the text.
size_t skipString(std::string_view text, size_t i) {
  ++i;
  while (i < text.size()) {
    const void* quote = std::memchr(text.data() + i, '"', text.size() - i);
    if (quote == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(quote) - text.data());
    size_t slashes = 0;
    while (text[at - 1 - slashes] == '\\') ++slashes;  // the opening quote ends the run
    if (slashes % 2 == 0) return at + 1;
    i = at + 1;
  }
  return text.size();
}

// The name in a member's quoted key, escapes undone as the parser undoes them.
std::string keyName(std::string_view quoted) {
  std::string copy(quoted);
  Document doc;
  if (parseTree(copy.data(), true, doc) && doc.IsString()) return {doc.GetString(), doc.GetStringLength()};
  return {};
}

bool namesList(std::string_view quoted, std::string_view name) {
  std::string_view key = quoted.substr(1, quoted.size() - 2);
  std::string unescaped;
  if (key.find('\\') != std::string_view::npos) key = unescaped = keyName(quoted);
  return key == name || foldEqual(name, key);
}

ListOutline done(ListOutline outline, bool measured) {
  if (!measured) {
    outline.elements = 0;
    outline.largest = {};
  }
  return outline;
}

void keepLarger(TreeCost& largest, const TreeCost& tree) {
  largest.values = std::max(largest.values, tree.values);
  largest.stack = std::max(largest.stack, tree.stack);
}

}  // namespace

size_t measureTree(std::string_view text, size_t pos, TreeCost& cost) {
  // Stack entries at the opening of each open container; the parser stops at one level more.
  size_t opened[kMaxDepth];
  size_t depth = 0, entries = 0, most = 0;
  const auto push = [&] { most = std::max(most, ++entries); };
  size_t i = skipSpace(text, pos);
  while (i < text.size()) {
    switch (kindOf(text[i])) {
      case kOpen:
        if (depth == kMaxDepth) break;
        push();
        opened[depth++] = entries;
        ++i;
        continue;
      case kClose:
        if (depth == 0) break;
        cost.values += kValueBytes * (entries - opened[--depth]);
        entries = opened[depth];
        ++i;
        if (depth == 0) break;
        continue;
      case kSpace:
      case kSeparator:
        ++i;
        continue;
      case kQuote:
        push();
        i = skipString(text, i);
        if (depth == 0) break;
        continue;
      case kOther:
        push();
        while (++i < text.size() && kindOf(text[i]) == kOther) {
        }
        if (depth == 0) break;
        continue;
    }
    break;
  }
  cost.stack = std::max(cost.stack, kValueBytes * most);
  return i;
}

ListOutline outlineList(std::string_view text, std::string_view name, bool measured) {
  ListOutline outline;
  size_t i = skipSpace(text, 0);
  if (i == text.size() || text[i] != '{') return outline;  // no member is read
  for (++i;;) {
    i = skipSpace(text, i);
    if (i < text.size() && text[i] == ',') i = skipSpace(text, i + 1);
    if (i == text.size() || text[i] != '"') break;
    const size_t keyEnd = skipString(text, i);
    const bool list = keyEnd < text.size() && namesList(text.substr(i, keyEnd - i), name);
    i = skipSpace(text, keyEnd);
    if (i == text.size() || text[i] != ':') break;
    i = skipSpace(text, i + 1);
    outline.lists += list;
    TreeCost tree;
    if (!list || !measured || i == text.size() || text[i] != '[') {
      i = measureTree(text, i, tree);
      if (measured && !list) keepLarger(outline.largest, tree);  // a list that is no array is never built
      continue;
    }
    for (i = skipSpace(text, i + 1); i < text.size() && text[i] != ']'; i = skipSpace(text, i)) {
      if (text[i] == ',') {
        ++i;
        continue;
      }
      const size_t start = i;
      tree = {};
      i = measureTree(text, i, tree);
      if (i == start) return done(outline, measured);  // not JSON: the parse stops here
      ++outline.elements;
      keepLarger(outline.largest, tree);
    }
    if (i == text.size()) break;
    ++i;  // past the list's closing bracket
  }
  return done(outline, measured);
}

}  // namespace bk::json
