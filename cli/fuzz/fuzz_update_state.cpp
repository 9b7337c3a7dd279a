// Feeds arbitrary bytes to the reader of the update check's state file. Whatever it makes of
// them, a time it reads is written back in a form it reads again as the same time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "check.h"
#include "selfupdate/state.h"

using bk::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "XST-5:45", 1);  // an offset that is not whole hours
  ::tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using bk::encoding::TimePoint;
  const bk::selfupdate::LastCheck last =
      bk::selfupdate::parseUpdateState({reinterpret_cast<const char*>(data), size});
  if (last.checkedAt && *last.checkedAt != TimePoint::min() && *last.checkedAt != TimePoint::max()) {
    const std::string text = bk::selfupdate::formatRFC3339(*last.checkedAt);
    check(bk::encoding::parseRFC3339(text) == last.checkedAt, "a time read does not survive writing it back");
  }
  return 0;
}
