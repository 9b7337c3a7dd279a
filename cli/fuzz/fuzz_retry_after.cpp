// Retry-After and BRINDLEKEEP_RETRIES over arbitrary text: no crash, a wait is never negative, and
// the number of retries is within its range.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "api/retry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto now : {std::chrono::system_clock::time_point{}, std::chrono::system_clock::now()}) {
    const std::optional<long long> seconds = bk::api::retryAfterSeconds(text, now);
    if (seconds && *seconds < 0) {
      std::fprintf(stderr, "negative wait\n");
      std::abort();
    }
    for (int retry = 1; retry <= bk::api::kMaxRetries; ++retry) {
      const int delay = bk::api::delaySeconds(retry, seconds);
      if (delay < 1 || delay > bk::api::kMaxDelaySeconds) {
        std::fprintf(stderr, "wait out of range\n");
        std::abort();
      }
    }
  }
  if (bk::Result<int> retries = bk::api::retriesFrom(text);
      retries && (*retries < 0 || *retries > bk::api::kMaxRetries)) {
    std::fprintf(stderr, "retries out of range\n");
    std::abort();
  }
  return 0;
}
