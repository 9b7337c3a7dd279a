// Feeds arbitrary bytes to the reader of UTF-16 files: what it decodes is valid UTF-8 and is
// written back as exactly the bytes it came from; anything without a UTF-16 mark passes unchanged.
#include <cstdint>
#include <string>

#include "check.h"
#include "text/utf16.h"
#include "text/utf8.h"

using bk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  bk::Result<bk::text::DecodedFile> decoded = bk::text::decodeFile(in);
  if (!decoded) {
    check(decoded.error().message().starts_with("it is UTF-16 but "), "unexpected error");
    return 0;
  }
  if (decoded->encoding == bk::text::FileEncoding::kUtf8) {
    check(decoded->text == in, "bytes without a UTF-16 mark changed");
    return 0;
  }
  check(bk::text::invalidByteCount(decoded->text) == 0, "decoded to invalid UTF-8");
  bk::Result<std::string> back = bk::text::encodeFile(decoded->text, decoded->encoding);
  check(back && *back == in, "did not write back the bytes it read");
  return 0;
}
