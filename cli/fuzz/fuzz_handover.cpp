// What a fresh start of the program reads as its handed-over run: arbitrary bytes never crash the
// reader, and what it accepts is exactly what the writer makes of the lists it read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sys/handover.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bk::Result<bk::sys::Handover> h = bk::sys::decodeHandover(bytes);
  if (h.ok() && (h->argv.empty() || bk::sys::encodeHandover(h->argv, h->environment, h->name) != bytes))
    std::abort();
  return 0;
}
