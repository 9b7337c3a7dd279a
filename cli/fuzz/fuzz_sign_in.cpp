// The sign-in start reply as the server sends it: read with the JSON reading rules, its deadline
// parsed as an RFC 3339 time, its id turned into a sign-in link. The raw bytes are tried as a
// time as well.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "encoding/rfc3339.h"
#include "encoding/uuid.h"
#include "json/json.h"
#include "session/signin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)bk::encoding::parseRFC3339(text);

  bk::session::LoginStart start;
  if (!bk::json::decode(text, start)) return 0;
  if (const auto t = bk::encoding::parseRFC3339(start.ExpiresAt); t && start.ExpiresAt.size() < 20)
    std::abort();
  static constexpr uint8_t kKey[32] = {1, 2, 3};
  const auto link = bk::session::loginLink("https://keep.example.com", start.ID, kKey);
  if (link.ok() != bk::encoding::isUUID(start.ID)) std::abort();
  if (link.ok() &&
      link->size() != std::string_view("https://keep.example.com/cli?request=#k=").size() + 36 + 43) {
    std::abort();
  }
  return 0;
}
