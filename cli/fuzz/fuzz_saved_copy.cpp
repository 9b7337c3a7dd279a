// Feeds arbitrary bytes to the reader of a saved copy (--fallback FILE). Whatever it accepts is
// exactly what the writer makes of it again, and a seal from one key never passes for another.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "offline/copy_file.h"

using bk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bk::Result<bk::offline::Copy> copy = bk::offline::parseCopy(bytes);
  if (!copy) return 0;
  static const bk::offline::CopyKey key = bk::offline::copyKey("fuzz-bearer");
  static const bk::offline::CopyKey other = bk::offline::copyKey("another-bearer");
  const bool sealed = bk::offline::sealedWith(*copy, key);
  check(!sealed || !bk::offline::sealedWith(*copy, other), "one seal passes for two keys");
  if (sealed) check(bk::offline::sealCopy(*copy, key) == bytes, "a sealed copy is not written back as read");
  return 0;
}
