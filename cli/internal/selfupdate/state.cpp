#include "selfupdate/state.h"

#include <cstdio>
#include <ctime>

#include "config/state.h"
#include "sys/environment.h"

namespace bk::selfupdate {
namespace {

constexpr std::string_view kStateFile = "update.json";

// One member each, so that a member of the wrong type costs only itself.
struct CheckedAtOnly {
  std::string CheckedAt;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"checkedAt", &CheckedAtOnly::CheckedAt}};
  }
};
struct LatestOnly {
  std::string Latest;
  static constexpr auto json_fields() { return std::tuple{json::Field{"latest", &LatestOnly::Latest}}; }
};

}  // namespace

LastCheck loadUpdateState() {
  Result<std::string> data = config::loadState(kStateFile);
  return data ? parseUpdateState(*data) : LastCheck{};
}

LastCheck parseUpdateState(std::string_view data) {
  CheckedAtOnly at;
  (void)json::decode(data, at);
  LatestOnly latest;
  (void)json::decode(data, latest);
  return LastCheck{encoding::parseRFC3339(at.CheckedAt), std::move(latest.Latest)};
}

void saveUpdateState(encoding::TimePoint at, std::string_view latest) {
  const UpdateState state{formatRFC3339(at), std::string(latest)};
  (void)config::saveState(kStateFile, json::encode(state));
}

std::string formatRFC3339(encoding::TimePoint t) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(t);
  const auto nanos = (t - secs).count();
  const std::time_t whole = static_cast<std::time_t>(secs.time_since_epoch().count());
  const sys::LocalTime zoned = sys::localTime(whole);
  const std::tm& local = zoned.fields;
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  if (nanos != 0) {
    n = std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    std::string_view frac(buf, static_cast<std::size_t>(n));
    while (frac.ends_with('0')) frac.remove_suffix(1);
    out += frac;
  }
  const long offset = zoned.utcOffset / 60;  // minutes east of UTC; seconds are dropped
  if (offset == 0) {
    out += 'Z';
  } else {
    n = std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                      (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace bk::selfupdate
