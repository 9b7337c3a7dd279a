#include "json/parse_budget.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "json/dom.h"
#include "text/utf8.h"

namespace bk::json {
namespace {

// Documents from this size on are measured before they are parsed; below it, the parser's
// buffers are part of a command's fixed cost whatever the text holds.
constexpr size_t kMeasuredFrom = size_t{1} << 20;
// What reading may take beside the text received, as a multiple of its size: text and reading
// together stay within four times what was received.
constexpr size_t kMostExtraPerByte = 3;

// The text as parsed: each invalid byte grows by two when it becomes U+FFFD.
size_t parsedLength(std::string_view text, bool validUtf8) {
  return text.size() + (validUtf8 ? 0 : 2 * text::invalidByteCount(text));
}

Status withinBudget(std::string_view text, size_t extra) {
  if (extra <= kMostExtraPerByte * text.size()) return ok();
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MiB", static_cast<double>(text.size()) / (1 << 20));
  return Error(std::string("json: the document is too dense: reading its ") + size +
               " would take more than three times as much memory");
}

}  // namespace

size_t treeBound(const TreeCost& cost) {
  // A chunk is left for a new one with less than kLargestInChunk of it unused, so chunks and
  // headers add less than an eighth; the last chunk may hold little.
  const size_t arena = cost.values + cost.values / 8 + kChunkBytes;
  // The stack grows by half from kStackCapacity until it holds the most it must, and realloc may
  // hold the block it grows from beside the new one.
  size_t capacity = kStackCapacity, previous = 0;
  while (capacity < cost.stack) {
    previous = capacity;
    capacity += (capacity + 1) / 2;
  }
  return arena + capacity + previous + 2 * kBlockHeader;
}

size_t parsedSizeBound(std::string_view text) {
  TreeCost cost;
  measureTree(text, 0, cost);
  return treeBound(cost);
}

Status checkParseBudget(std::string_view text, bool validUtf8, int copies) {
  if (text.size() < kMeasuredFrom) return ok();
  // Invalid UTF-8 is repaired into a copy even when the caller makes none (the received text
  // lives beside it for a moment); counted as if alive together with the tree.
  const size_t copied = std::max<size_t>(static_cast<size_t>(copies), validUtf8 ? 0 : 1);
  return withinBudget(text, copied * parsedLength(text, validUtf8) + parsedSizeBound(text));
}

Status checkListBudget(std::string_view text, bool validUtf8, std::string_view name, size_t recordSize) {
  if (text.size() < kMeasuredFrom) return ok();
  const ListOutline outline = outlineList(text, name, true);
  const size_t repaired = validUtf8 ? 0 : parsedLength(text, validUtf8);
  return withinBudget(text, repaired + treeBound(outline.largest) + outline.elements * recordSize);
}

}  // namespace bk::json
