// Tab-aligned columns for listings. Rows are lines of cells separated by tabs; every cell but
// the last of its line is padded with spaces to the widest cell of its column plus three.
// A column runs over consecutive lines that all have a cell in it (the last cell of a line
// belongs to no column), so a line with fewer cells ends the columns it lacks. Widths count
// characters, not bytes. Only tab and line feed are special.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::text {

// The aligned form of `text`. A final line without a line end stays without one.
std::string alignColumns(std::string_view text);

// Buffers everything written to it and writes the aligned text on Flush.
class Columns {
 public:
  explicit Columns(std::ostream& out) : out_(out) {}

  Columns& operator<<(std::string_view text) {
    buffer_.append(text);
    return *this;
  }

  // Writes the aligned text and empties the buffer; fails when the stream does.
  Status flush();

 private:
  std::ostream& out_;
  std::string buffer_;
};

}  // namespace bk::text
