// Feeds arbitrary archives to the program extraction. The first byte picks the reader: 0 zip,
// 1 gzip-compressed tar as given, anything else a plain tar that the harness compresses first so
// that the tar reader is reached without the fuzzer having to learn gzip.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/extract.h"

namespace {

std::string gzip(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  bk::Result<std::string> r = std::string();
  switch (data[0]) {
    case 0:
      r = bk::update::extract(rest, "brindlekeep_linux_amd64.zip", "linux");
      break;
    case 1:
      r = bk::update::extract(rest, "brindlekeep_linux_amd64.tar.gz", "linux");
      break;
    default:
      r = bk::update::extract(gzip(rest), "brindlekeep_linux_amd64.tar.gz", "linux");
      break;
  }
  if (r && r->size() > bk::update::kProgramSizeCap) std::abort();
  return 0;
}
