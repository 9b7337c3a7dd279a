// Taking the program file out of a release archive held in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::update {

// The program file taken from an archive may be at most this large (300 MiB).
inline constexpr std::size_t kProgramSizeCap = 314572800;

// "brindlekeep.exe" for "windows", "brindlekeep" for every other operating system.
std::string programName(std::string_view os);

// Fills the front of `out` and says how many bytes it wrote; 0 means the end of the stream.
using ByteStream = std::function<Result<std::size_t>(std::span<unsigned char> out)>;

// Everything `in` gives, unless that is more than kProgramSizeCap bytes.
Result<std::string> readLimited(const ByteStream& in);

// The program file from a zip archive (when `archiveName` ends with ".zip") or a gzip-compressed
// tar archive: the first regular top-level entry with exactly the program's name.
Result<std::string> extract(std::string_view archive, std::string_view archiveName, std::string_view os);

}  // namespace bk::update
