// Server URL rules and the redirect test over arbitrary text: no crash, and an accepted URL is a
// fixed point of the rules.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "api/client.h"
#include "session/check_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)bk::api::accessRedirect(text);
  for (bool insecure : {false, true}) {
    bk::Result<std::string> normalized = bk::session::checkServer(text, bk::session::plainHttpWhen(insecure));
    if (!normalized) continue;
    bk::Result<std::string> again =
        bk::session::checkServer(*normalized, bk::session::plainHttpWhen(insecure));
    if (!again || *again != *normalized) {
      std::fprintf(stderr, "normalized server URL is not stable\n");
      std::abort();
    }
  }
  return 0;
}
