#include "text/columns.h"

#include <algorithm>
#include <vector>

#include "text/utf8.h"

namespace bk::text {
namespace {

constexpr size_t kPadding = 3;

struct Cell {
  std::string_view text;
  size_t width = 0;
  size_t block = 0;  // index into the column blocks; unused for a line's last cell
};

}  // namespace

std::string alignColumns(std::string_view text) {
  // Split into lines of cells.
  std::vector<std::vector<Cell>> lines(1);
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\t' || text[i] == '\n') {
      const std::string_view cell = text.substr(start, i - start);
      lines.back().push_back({cell, text::runeCount(cell)});
      if (i < text.size() && text[i] == '\n') lines.emplace_back();
      start = i + 1;
    }
  }

  // A block of column c is a maximal run of lines that each have a cell after cell c. Runs for
  // column c nest inside runs for column c-1, so one pass with a stack of open blocks suffices.
  std::vector<size_t> blockWidth;
  std::vector<size_t> open;  // open[c]: the block of column c that the previous line is in
  for (auto& line : lines) {
    const size_t columns = line.size() - 1;
    if (open.size() > columns) open.resize(columns);
    for (size_t c = 0; c < columns; ++c) {
      if (c == open.size()) {
        open.push_back(blockWidth.size());
        blockWidth.push_back(0);
      }
      line[c].block = open[c];
      blockWidth[open[c]] = std::max(blockWidth[open[c]], line[c].width + kPadding);
    }
  }

  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (size_t l = 0; l < lines.size(); ++l) {
    const auto& line = lines[l];
    // Empty cells at the end of a line get no padding before them: no row ends in blanks.
    size_t used = line.size();
    while (used > 1 && line[used - 1].text.empty()) --used;
    for (size_t c = 0; c < used; ++c) {
      out.append(line[c].text);
      if (c + 1 < used) out.append(blockWidth[line[c].block] - line[c].width, ' ');
    }
    if (l + 1 < lines.size()) out.push_back('\n');
  }
  return out;
}

Status Columns::flush() {
  out_ << alignColumns(buffer_);
  buffer_.clear();
  out_.flush();
  if (!out_) return Error("could not write the output");
  return ok();
}

}  // namespace bk::text
