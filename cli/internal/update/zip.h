// A zip reader over an archive in memory, driven by the central directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "update/extract.h"

namespace bk::update {

struct ZipEntry {
  std::string name;
  uint16_t madeBy = 0;  // host system in the high byte
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t headerOffset = 0;  // of the entry's local header
  uint32_t externalAttributes = 0;

  // A plain file: not a directory, link, device, pipe, socket or other special file.
  bool regular() const;
};

// The central directory's entries, in directory order.
Result<std::vector<ZipEntry>> zipDirectory(std::string_view archive);

// The entry's content, checked against its recorded size and CRC-32 as it is read. `archive`
// must outlive the stream.
Result<ByteStream> zipOpen(std::string_view archive, const ZipEntry& entry);

}  // namespace bk::update
