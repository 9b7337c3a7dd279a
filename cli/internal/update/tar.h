// A tar reader over a byte stream: ustar, pax extended headers and GNU long names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "errors/errors.h"
#include "update/extract.h"

namespace bk::update {

struct TarEntry {
  std::string name;  // after any long-name or pax "path" record
  char type = 0;     // the raw type flag: '0' regular, '\0' old-style regular, '5' directory, ...
  uint64_t size = 0;
  bool sparse = false;  // described by GNU sparse records: its data is not the file's content
};

class TarReader {
 public:
  explicit TarReader(ByteStream in) : in_(std::move(in)) {}

  // The next entry, or nothing at the end of the archive. Skips what is left of the current one.
  Result<std::optional<TarEntry>> next();

  // Data of the current entry into the front of `out`; 0 at its end.
  Result<std::size_t> read(std::span<unsigned char> out);

 private:
  Result<std::size_t> readFull(std::span<unsigned char> out);
  Status skip(uint64_t n);
  Result<std::string> readData(uint64_t size);

  ByteStream in_;
  uint64_t remaining_ = 0;  // data of the current entry not yet read
  uint64_t padding_ = 0;    // zero bytes after it, up to the next block
};

}  // namespace bk::update
