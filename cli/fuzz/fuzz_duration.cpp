// Feeds arbitrary text to the reader of DURATION values and checks that what it accepts is within
// the limit and spelled only with digits and units, and that a refusal names the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "cmdline/duration.h"
#include "text/quote.h"

using bk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bk::Result<std::chrono::milliseconds> got = bk::cmdline::parseDuration(text);
  if (!got) {
    check(got.error().message().starts_with(bk::text::quote(text) + " is "), "refusal without the text");
    return 0;
  }
  check(!text.empty(), "empty text accepted");
  check(text.find_first_not_of("0123456789hms") == std::string_view::npos, "accepted a foreign character");
  check(got->count() >= 0 && *got <= bk::cmdline::kLongestDuration, "outside the limit");
  return 0;
}
