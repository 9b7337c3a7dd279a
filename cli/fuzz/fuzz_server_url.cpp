// Server URL rules, the redirect test and the origin comparison over arbitrary text: no crash, an
// accepted URL is a fixed point of the rules and of its own origin, and the comparison is symmetric.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "api/client.h"
#include "api/url.h"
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
    if (!bk::api::sameOrigin(*normalized, *normalized) ||
        bk::api::sameOrigin(text, *normalized) != bk::api::sameOrigin(*normalized, text)) {
      std::fprintf(stderr, "origin comparison is not reflexive or not symmetric\n");
      std::abort();
    }
  }
  return 0;
}
