/*
 * Turns the way an exchange ended into a retry decision, a wait and a wording. The functions hold
 * no state and neither send nor sleep: the caller passes in the status, the response and, for
 * dates, the current time. Text from the header or the setting goes through number(), which
 * refuses signs, blanks and overflow alike. retryAfterSeconds falls back on httpDate, and its
 * result has the form delaySeconds takes as its second argument.
 */
#include "api/retry.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace bk::api {
namespace {

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number of `s`, all digits, when it is at most `max`.
std::optional<long long> number(std::string_view s, long long max) {
  // from_chars would accept a leading minus and stop quietly at a letter, so the digit test comes
  // first: "-1" and "5s" end here.
  if (!digits(s)) return std::nullopt;
  long long n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // Twenty nines do not fit a long long; from_chars then sets ec and the text is refused, not
  // wrapped or clamped.
  if (ec != std::errc() || end != s.data() + s.size() || n > max) return std::nullopt;
  return n;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. For 6 Nov 1994: era 4, yoe 394,
  // doy 250, doe 144155, and 584388 + 144155 - 719468 = 9075 days.
  y -= m <= 2;
  // January of year 0 becomes year -1; taking off 399 makes the division round down, so yoe stays
  // within 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Seconds since 1970 of an IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<long long> httpDate(std::string_view s) {
  static constexpr std::array<std::string_view, 7> kDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The length is tested first, since the fixed positions read here and below exist only in a text
  // of 29 characters.
  if (s.size() != 29 || s.substr(3, 2) != ", " || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' ||
      s[19] != ':' || s[22] != ':' || s.substr(25) != " GMT") {
    return std::nullopt;
  }
  if (std::find(kDays.begin(), kDays.end(), s.substr(0, 3)) == kDays.end()) return std::nullopt;
  const auto month = std::find(kMonths.begin(), kMonths.end(), s.substr(8, 3));
  const auto day = number(s.substr(5, 2), 31), year = number(s.substr(12, 4), 9999),
             hour = number(s.substr(17, 2), 23), minute = number(s.substr(20, 2), 59),
             second = number(s.substr(23, 2), 60);
  if (month == kMonths.end() || !day || *day == 0 || !year || !hour || !minute || !second)
    return std::nullopt;
  const auto m = static_cast<unsigned>(month - kMonths.begin() + 1);
  return daysFromCivil(*year, m, static_cast<unsigned>(*day)) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

bool serverUnavailable(const bk::Error& err) { return err.is(kNoAnswer) || err.is(kUnreachable); }

Result<int> retriesFrom(std::string_view setting) {
  // The policy counts attempts, the setting counts retries: 4 attempts are 3 retries.
  if (setting.empty()) return RetryPolicy{}.attempts - 1;
  if (std::optional<long long> n = number(setting, kMaxRetries)) return static_cast<int>(*n);
  return bk::Error("BRINDLEKEEP_RETRIES must be a whole number from 0 to " + std::to_string(kMaxRetries));
}

std::optional<long long> retryAfterSeconds(std::string_view header,
                                           std::chrono::system_clock::time_point now) {
  while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) header.remove_prefix(1);
  while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) header.remove_suffix(1);
  constexpr long long kFar = 1LL << 40;  // any longer is as good as forever
  if (std::optional<long long> seconds = number(header, kFar)) return seconds;
  if (std::optional<long long> at = httpDate(header)) {
    const long long since = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A date already past gives 0, never a negative wait.
    return std::max(0LL, *at - since);
  }
  return std::nullopt;
}

bool retryable(std::string_view method, int status, const net::Response& answer) {
  const bool read = method == "GET";
  // The failure is looked at before the status, because an answer cut short can already carry a
  // 200.
  if (!answer.failure) {
    if (status == 429 || status == 503) return true;
    return read && (status == 502 || status == 504);
  }
  switch (answer.fault) {
    case net::Fault::kNoConnection:
      return true;
    case net::Fault::kSending:
    case net::Fault::kReading:
      return read;
    // A timeout before anything was sent cannot have changed the server, so even a POST may go
    // again.
    case net::Fault::kTimedOut:
      return read || !answer.sent;
    default:
      return false;
  }
}

std::string faultWords(int status, net::Fault fault, bool sent) {
  if (status >= 400) return "the server answered " + std::to_string(status);
  switch (fault) {
    case net::Fault::kNoConnection:
      return "could not connect to the server";
    case net::Fault::kSending:
      return "the connection was lost while sending the request";
    case net::Fault::kReading:
      return "the connection was lost while reading the answer";
    case net::Fault::kTimedOut:
      return sent ? "no answer came in time" : "could not connect to the server in time";
    default:
      return "the exchange failed";
  }
}

int delaySeconds(int retry, std::optional<long long> retryAfter) {
  // Needs retry >= 1, as a negative shift is undefined. The shift stops at 8, so retry 40 gives
  // 256 before the cap.
  long long seconds = static_cast<long long>(kFirstDelaySeconds) << std::min(retry - 1, 8);
  if (retryAfter) seconds = std::max(seconds, *retryAfter);
  // The cap comes before the cast, so a huge Retry-After cannot overflow the int.
  return static_cast<int>(std::min<long long>(seconds, kMaxDelaySeconds));
}

}  // namespace bk::api
