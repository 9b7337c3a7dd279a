// Text files saved as UTF-16, as Windows tools write them ("Unicode" in Notepad, `>` in
// PowerShell 5.1): recognised by their byte order mark, read as UTF-8 and written back the same way.
#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::text {

enum class FileEncoding { kUtf8, kUtf16Le, kUtf16Be };

struct DecodedFile {
  std::string text;  // UTF-8 (or the bytes as they were, for kUtf8)
  FileEncoding encoding = FileEncoding::kUtf8;
};

// `bytes` as UTF-8 text. A file that starts with a UTF-16 byte order mark (FF FE little-endian,
// FE FF big-endian) is decoded, without the mark; anything else is returned as it is. UTF-16
// with an odd number of bytes or a surrogate without its other half fails, saying where.
Result<DecodedFile> decodeFile(std::string bytes);

// `utf8` in `encoding`: UTF-16 with its byte order mark first, or the bytes as they are for
// kUtf8. Fails when the text is not valid UTF-8, which UTF-16 cannot hold.
Result<std::string> encodeFile(std::string_view utf8, FileEncoding encoding);

}  // namespace bk::text
