// The command line of the saved copy, and how its ages are said.
#include <charconv>

#include "offline/fallback.h"
#include "sys/environment.h"

namespace bk::offline {

std::optional<std::chrono::seconds> parseMaxAge(std::string_view text) {
  if (text.size() < 2 || text.size() > 10) return std::nullopt;
  const char unit = text.back();
  text.remove_suffix(1);
  int64_t count = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (problem != std::errc() || end != text.data() + text.size() || count < 1 || text.front() == '+') {
    return std::nullopt;
  }
  switch (unit) {
    case 's':
      return std::chrono::seconds(count);
    case 'm':
      return std::chrono::minutes(count);
    case 'h':
      return std::chrono::hours(count);
    case 'd':
      return std::chrono::hours(24 * count);
    default:
      return std::nullopt;
  }
}

std::string ageText(std::chrono::seconds age) {
  const int64_t s = std::max<int64_t>(age.count(), 0);
  const auto said = [](int64_t n, std::string_view unit) {
    return std::to_string(n) + " " + std::string(unit) + (n == 1 ? "" : "s");
  };
  if (s < 60) return said(s, "second");
  if (s < 3600) return said(s / 60, "minute");
  if (s < 48 * 3600) return said(s / 3600, "hour");
  return said(s / 86400, "day");
}

Result<std::optional<CopySettings>> copySettings(const cmdline::Args& args) {
  CopySettings settings;
  settings.file = cmdline::flagValue(args, "fallback");
  if (settings.file.empty()) settings.file = sys::environmentValue(kFallbackVariable);
  settings.offline = cmdline::flagOn(args, "offline");
  if (settings.file.empty()) {
    if (settings.offline) {
      return Error("--offline reads a saved copy: name its file with --fallback FILE or " +
                   std::string(kFallbackVariable));
    }
    return std::optional<CopySettings>();
  }
  if (const std::string limit = cmdline::flagValue(args, "fallback-max-age"); !limit.empty()) {
    std::optional<std::chrono::seconds> parsed = parseMaxAge(limit);
    if (!parsed) return Error("--fallback-max-age must be a number and a unit, such as 90m, 36h or 7d");
    settings.maxAge = *parsed;
    settings.maxAgeText = limit;
  }
  return std::optional<CopySettings>(std::move(settings));
}

}  // namespace bk::offline
