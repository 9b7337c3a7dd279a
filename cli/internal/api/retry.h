// What is done when an exchange with the server fails on the way: which failures are tried again,
// how long to wait first, and the words for each. One policy above both transports.
//
// Reads (GET) are tried again after a refused, lost or timed-out connection, an answer cut short,
// and 429, 502, 503 or 504; a change only when it certainly did not reach the server: no
// connection was made, or 429 or 503 (which say it was not carried out). Nothing else is retried,
// least of all 401, 403, 404, 409, another 4xx or 500.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "net/client.h"

namespace bk::api {

// No answer came: the server could not be reached (found with err.is(kUnreachable)).
inline constexpr ErrorId kUnreachable{"server unreachable"};

// The server gave no usable answer: the connection was lost, no answer came in time, or the
// server (or a proxy in front of it) said it was too busy or unavailable, after the retries.
inline constexpr ErrorId kNoAnswer{"no usable answer"};

// True when `err` comes from a server that could not be reached or gave no usable answer (the
// network, or 429/502/503/504 after the retries), as opposed to an answer the server meant: 401,
// 403, 404, 409, other 4xx, 500 and everything else are false.
bool serverUnavailable(const bk::Error& err);

struct RetryPolicy {
  int attempts = 4;  // in all, the first included; 1 turns retrying off
  // One "second" of waiting: a test shortens it so that a retry costs milliseconds.
  std::chrono::milliseconds second{1000};
};

inline constexpr int kMaxRetries = 10;
inline constexpr int kFirstDelaySeconds = 1;   // doubled for each further retry
inline constexpr int kMaxDelaySeconds = 10;    // no wait is longer, whatever Retry-After asks
inline constexpr int kMaxWaitingSeconds = 20;  // all the waits of one invocation together

// The number of retries BRINDLEKEEP_RETRIES asks for: a whole number from 0 to kMaxRetries.
Result<int> retriesFrom(std::string_view setting);

// The seconds a Retry-After header asks to wait: a number of seconds or an HTTP date
// ("Sun, 06 Nov 1994 08:49:37 GMT"), counted from `now`; nothing when it is neither.
std::optional<long long> retryAfterSeconds(std::string_view header,
                                           std::chrono::system_clock::time_point now);

// Whether an exchange that ended this way may be sent again.
bool retryable(std::string_view method, int status, const net::Response& answer);

// The words for what went wrong, in a notice: "the server answered 503", "the connection was lost
// while reading the answer".
std::string faultWords(int status, net::Fault fault, bool sent);

// The seconds to wait before retry number `retry` (1 for the first): kFirstDelaySeconds doubled
// for each earlier retry, or what Retry-After asks when it asks for longer, at most
// kMaxDelaySeconds.
int delaySeconds(int retry, std::optional<long long> retryAfter);

}  // namespace bk::api
