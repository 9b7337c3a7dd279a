/*
 * Turns a method and path into an HTTP exchange and its Reply, and walks paged lists on top of
 * that. newClient fills a Client from the environment; send checks those settings, builds the
 * headers, repeats failed exchanges and sorts what is left into success, refusal or no answer.
 * walk calls send for each page and follows the cursor, leaving the reading of a page to its
 * caller. Requests of one Client share a deadline and a total of waited seconds, so a slow early
 * request leaves less for later ones.
 */
#include "api/client.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/url.h"
#include "sys/environment.h"
#include "text/sanitize.h"
#include "text/space.h"

namespace bk::api {
namespace {

std::string envTrimmed(std::string_view name) {
  return std::string(text::trimSpace(sys::environmentValue(name)));
}

// A header value with a line break or NUL would end the header early and let the rest of the
// value pose as further headers.
bool safeHeaderValue(std::string_view value) {
  // The explicit length keeps the NUL in the set; built from the literal alone, the view would end
  // before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Standard form encoding of one query value.
std::string queryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    // Where char is signed, a byte above 0x7F would be negative and index outside kHex. As
    // unsigned, the two bytes of "é" become "%C3%A9".
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += {'%', kHex[u >> 4], kHex[u & 15]};
    }
  }
  return out;
}

// Status and text are taken before the error is moved into the detail, where callers find it again
// as an api::Error.
Reply fail(Error e) {
  const int status = e.Status;
  std::string text = e.textOf();
  return {status, bk::Error(std::move(text)).withDetail(std::move(e))};
}

// This machine is reached directly, whatever proxy the environment names.
bool loopback(std::string_view base_url) {
  Result<URL> url = parseURL(base_url);
  return url && net::isLoopbackHost(url->hostname());
}

// "10 minutes", "30 seconds" or "250 ms".
std::string durationText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  // The largest unit that divides evenly is used: 60000 gives "1 minute", 90000 "90 seconds", 1500
  // "1500 ms". Zero falls through to "0 ms".
  if (ms > 0 && ms % 60000 == 0) return std::to_string(ms / 60000) + (ms == 60000 ? " minute" : " minutes");
  if (ms > 0 && ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms) + " ms";
}

// Each wait a little longer than asked, by up to a quarter, so that clients that failed together
// do not all come back at the same moment.
std::chrono::milliseconds withJitter(std::chrono::milliseconds wait) {
  static std::minstd_rand random(std::random_device{}());
  // Multiplying before dividing keeps the fraction in whole milliseconds: a wait of 2000 ms grows
  // by at most 2000 * 999 / 4000 = 499 ms.
  return wait + wait * static_cast<long long>(random() % 1000) / 4000;
}

// "could not reach URL (where it came from[; how to choose another])".
std::string unreachableText(const std::string& base, const std::string& origin, bool suggestAnother) {
  // Without a "; " in origin, find gives npos and substr keeps the whole text.
  const std::string shown = suggestAnother ? origin : origin.substr(0, origin.find("; "));
  return "could not reach " + base + (shown.empty() ? "" : " (" + shown + ")");
}

std::string attemptsText(int attempts) {
  return attempts > 1 ? " (" + std::to_string(attempts) + " attempts)" : "";
}

}  // namespace

std::string Error::textOf() const {
  if (!Message.empty()) return Message;
  return "server returned " + std::to_string(Status);
}

Client newClient(std::string_view server, std::string token, std::string agent) {
  while (server.ends_with('/')) server.remove_suffix(1);
  Client client;
  client.BaseURL = std::string(server);
  client.Token = std::move(token);
  client.Agent = std::move(agent);
  client.AccessID = envTrimmed(kAccessIDVariable);
  client.AccessSecret = envTrimmed(kAccessSecretVariable);
  if (Result<int> retries = retriesFrom(envTrimmed("BRINDLEKEEP_RETRIES")); retries) {
    // The variable counts retries while the policy counts exchanges, the first included: 2 retries
    // make 3 attempts.
    client.Retry.attempts = *retries + 1;
  } else {
    // Kept rather than reported, since this function has no way to fail; send returns it before
    // anything goes out.
    client.RetrySettingError = retries.error();
  }
  // For tests only: each exchange ends after this many milliseconds, and a wait of a second
  // takes ten, so that a stalled or retried exchange costs a test little time.
  if (const std::string fast = envTrimmed("BRINDLEKEEP_TEST_EXCHANGE_MS"); !fast.empty()) {
    client.HTTP.timeout = std::chrono::milliseconds(std::atol(fast.c_str()));
    client.Retry.second = std::chrono::milliseconds(10);
  }
  return client;
}

Reply Client::send(std::string_view method, std::string_view path, const std::string* body,
                   std::string* response, size_t max_body) {
  // Playback comes before the checks below, so a saved copy can be read even when the Access or
  // retry settings are unusable.
  if (tape && tape->mode == Tape::Mode::kPlay) return play(method, path, response);
  // True when exactly one of the pair is set; both empty simply means no service token.
  if (AccessID.empty() != AccessSecret.empty()) {
    return {0, bk::Error("set both " + std::string(kAccessIDVariable) + " and " +
                         std::string(kAccessSecretVariable) + " to use a Cloudflare Access service token")};
  }
  if (RetrySettingError) return {0, *RetrySettingError};
  // Declared at function level because body may point to it through every attempt.
  const std::string empty_object = "{}";
  if (body == nullptr && method != "GET") body = &empty_object;

  const std::string unreachable = unreachableText(BaseURL, Origin, true) + ": ";
  std::vector<std::pair<std::string_view, std::string_view>> headers;
  if (body != nullptr) headers.emplace_back("Content-Type", "application/json");
  headers.emplace_back("Accept", "application/json");
  headers.emplace_back("User-Agent", Agent);
  // The header list holds views, so the joined value needs a name that outlives the list; a
  // temporary would leave the view dangling.
  const std::string bearer = "Bearer " + Token;
  if (!Token.empty()) headers.emplace_back("Authorization", bearer);
  if (!AccessID.empty()) {
    headers.emplace_back("CF-Access-Client-Id", AccessID);
    headers.emplace_back("CF-Access-Client-Secret", AccessSecret);
  }
  const auto now = std::chrono::steady_clock::now();
  // Set by the first request and kept for later ones until restartTimeLimit clears it.
  if (!deadline_) deadline_ = now + TimeLimit;
  const bk::Error overdue(BaseURL + " did not finish answering within " + durationText(TimeLimit) +
                          "; giving up");
  if (now >= *deadline_) return {0, overdue};
  // Rounded up, so that a remainder of less than a millisecond does not become a timeout of zero.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - now);

  net::Request request;
  request.method = method;
  request.url = BaseURL + "/api" + std::string(path);
  request.body = body;
  request.maxBody = max_body;
  request.reuse = response;
  request.timeout = std::min(HTTP.timeout, left);
  if (loopback(BaseURL)) request.proxy = net::Proxy::kNone;
  for (const auto& [name, value] : headers) {
    if (!safeHeaderValue(value)) {
      // The error names the header but not its value, which may be the token or the Access secret.
      return {0, bk::Error::wrap(unreachable, bk::Error("the " + std::string(name) +
                                                        " header holds a line break or a NUL character"))};
    }
    request.headers.push_back({std::string(name), std::string(value)});
  }

  net::Response answer;
  int attempt = 1;
  for (;; ++attempt) {
    answer = HTTP.perform(request);
    const int status = static_cast<int>(answer.status);
    // attempt starts at 1, so with attempts at 3 the third exchange ends the loop whatever its
    // result. At least one exchange is made even if attempts is lower than 1.
    if (attempt >= Retry.attempts || !retryable(method, status, answer)) break;
    std::optional<long long> asked;
    if (!answer.failure) asked = retryAfterSeconds(answer.retryAfter, std::chrono::system_clock::now());
    const int seconds = delaySeconds(attempt, asked);
    // waited_ adds up over all requests of this client. Giving up here leaves the last answer in
    // place to be reported below.
    if (waited_ + seconds > kMaxWaitingSeconds) break;
    const auto wait = withJitter(Retry.second * seconds);
    // A wait that would reach the deadline is not begun, as no time would be left for the exchange
    // after it.
    if (std::chrono::steady_clock::now() + wait >= *deadline_) break;
    waited_ += seconds;
    if (Notice) {
      Notice(faultWords(answer.failure ? 0 : status, answer.fault, answer.sent) + "; trying again in " +
             std::to_string(seconds) + " s (attempt " + std::to_string(attempt + 1) + " of " +
             std::to_string(Retry.attempts) + ")");
    }
    std::this_thread::sleep_for(wait);
    // Hands the memory back to the buffer request.reuse points to, for the next attempt to read
    // into; the text of the failed answer is not used.
    if (response != nullptr) *response = std::move(answer.body);
    const auto now = std::chrono::steady_clock::now();
    if (now >= *deadline_) return {0, overdue};
    // The first timeout was worked out before the exchange and the wait, so it is cut again to
    // what the deadline still allows.
    request.timeout = std::min(HTTP.timeout, std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - now));
  }
  const int answered = static_cast<int>(answer.status);
  const bool change = method != "GET";
  if (answer.failure) {
    // A GET changes nothing, and a request that was not sent cannot have been carried out; any
    // other lost exchange leaves the outcome open.
    const bool uncertain = change && answer.sent;
    if (std::chrono::steady_clock::now() >= *deadline_) return {answered, overdue, uncertain};
    std::string lost = "the connection to " + BaseURL + " was lost ";
    switch (answer.fault) {
      case net::Fault::kSending:
        lost += "while sending the request";
        break;
      case net::Fault::kReading:
        lost += "while reading the answer";
        break;
      case net::Fault::kTimedOut:
        // An unsent request leaves the text empty and is reported as unreachable below. Otherwise
        // a status of 0 means that no answer began, and any other status that one began but did
        // not end in time.
        lost = !answer.sent ? ""
               : answered == 0
                   ? BaseURL + " did not answer within " + durationText(*request.timeout)
                   : BaseURL + " did not finish its answer within " + durationText(*request.timeout);
        break;
      default:
        // An answer that began but could not be read for another reason (not HTTP, cancelled).
        lost = answered == 0 ? "" : "the answer from " + BaseURL + " could not be read";
    }
    if (lost.empty()) {
      // Nothing reached the server. A name not found or a certificate refused may mean the wrong
      // server; a refused connection means the right one is down.
      const bool another = answer.fault != net::Fault::kNoConnection && answer.fault != net::Fault::kTimedOut;
      return {answered,
              bk::Error::wrap(unreachableText(BaseURL, Origin, another) + attemptsText(attempt) + ": ",
                              bk::Error(kUnreachable, std::move(*answer.failure))),
              uncertain};
    }
    return {answered,
            bk::Error::wrap(lost + attemptsText(attempt) + ": ",
                            bk::Error(kNoAnswer, std::move(*answer.failure))),
            uncertain};
  }

  if (answered >= 300 && answered <= 399) {
    // Checked before the general redirect, whose advice about the --server URL would mislead when
    // Access stands in front of the right server.
    if (accessRedirect(answer.location)) {
      std::string message =
          !AccessID.empty()
              ? "Cloudflare Access rejected the service token: check it is current and that a Service Auth "
                "policy "
                "allows it"
              : "Cloudflare Access blocked the request: set " + std::string(kAccessIDVariable) + " and " +
                    std::string(kAccessSecretVariable) + " to a service token for this server";
      return fail({answered, "access_denied", std::move(message)});
    }
    return fail({answered, "redirected",
                 "the server redirected the request to another address; check the --server URL"});
  }
  if (answered < 300) {
    // Only a body cut at the full cap is an error here. A smaller cap comes from walk, which sees
    // the overrun by the size of the page. The status was a success, so a change may well have
    // been made although its answer is dropped.
    if (answer.cut && max_body == kMaxBodyBytes) {
      return {answered,
              bk::Error(kNoAnswer, BaseURL + " sent an answer larger than " +
                                       std::to_string(kMaxBodyBytes >> 20) + " MiB; giving up"),
              change};
    }
    // Copied before the next line moves the body away. The path is stored with its query, which
    // play compares exactly.
    if (tape && method == "GET") tape->answers.push_back({std::string(path), answer.body});
    if (response != nullptr) *response = std::move(answer.body);
    return {answered, ok()};
  }
  // Decoding fills only the code and message, as json_fields names no other member; Status keeps
  // the value given here.
  Error refusal{answered, "", ""};
  (void)json::decode(answer.body, refusal);  // what does not decode stays empty
  // The message ends up inside one of our lines: a line break in it must not start another.
  refusal.Message = text::sanitize(refusal.Message);
  // Replaces whatever the server said, since signing in again is what helps.
  if (answered == 401)
    refusal.Message = "your CLI session expired or was revoked: run `brindlekeep login` again";
  if (answered == 429 || answered == 502 || answered == 503 || answered == 504) {
    std::string text = BaseURL + " (or a proxy in front of it) answered " + std::to_string(answered) +
                       (attempt > 1 ? " to each of " + std::to_string(attempt) + " attempts" : "");
    if (!refusal.Message.empty()) text += ": " + refusal.Message;
    // A gateway's 502 or 504 says nothing of whether the server behind it carried out a change.
    const bool uncertain = change && (answered == 502 || answered == 504);
    // The refusal travels as the detail, so the status and the server's code stay available behind
    // kNoAnswer.
    return {answered, bk::Error(kNoAnswer, std::move(text)).withDetail(std::move(refusal)), uncertain};
  }
  return fail(std::move(refusal));
}

Reply Client::play(std::string_view method, std::string_view path, std::string* response) const {
  if (method != "GET")
    return {0, bk::Error("a saved copy can only be read: " + std::string(method) + " is not sent")};
  // The first answer with the same path and query wins, so a walk must ask with the same page size
  // and cursors as when it was recorded.
  for (const Answer& a : tape->answers) {
    if (a.Path != path) continue;
    if (response != nullptr) *response = a.Body;
    return {200, ok()};
  }
  return {0, bk::Error(kNotOnTape, "the saved copy holds no answer for " + std::string(path))};
}

Status Client::each(std::string_view path, int page_size,
                    const std::function<Status(std::string_view page)>& page) {
  // parseRoot takes a plain function and a context pointer, so the lambda inside cannot capture;
  // Pass carries what it needs.
  return walk(path, page_size, [&page](std::string& text, PageCursor& next) -> Status {
    struct Pass {
      const std::function<Status(std::string_view)>& page;
      std::string_view text;
      PageCursor& next;
      bool parsed = false;
    } pass{page, text, next};
    Status handled = json::parseRoot(
        text,
        [](void* ctx, const json::Node& root) -> Status {
          auto& p = *static_cast<Pass*>(ctx);
          // Set before the page is handed on: from here an error belongs to the caller or the
          // cursor and is returned unchanged, while an error with parsed still false means the
          // text was not JSON.
          p.parsed = true;
          if (Status s = p.page(p.text); !s) return s;
          return json::decodeNode(root, p.next);
        },
        &pass);
    if (!pass.parsed) return bk::Error::wrap("unexpected response from server: ", handled.error());
    return handled;
  });
}

Status Client::walk(std::string_view path, int page_size, const PageOp& page) {
  std::string cursor;
  size_t received = 0;
  std::string raw;  // one buffer for every page
  for (int pages = 0; pages < kMaxPages;) {
    std::string target(path);
    // The path may bring its own query: "/items?all=1" goes on with "&limit=50", "/items" with
    // "?limit=50".
    target += path.find('?') == std::string_view::npos ? '?' : '&';
    if (!cursor.empty()) target += "cursor=" + queryEscape(cursor) + "&";
    target += "limit=" + std::to_string(page_size);

    // One byte past what is left of the walk's allowance tells a page that would overrun it.
    const size_t left = kMaxWalkBytes - received;
    // With 250 of the 256 MiB received, the cap is 6 MiB and one byte: a page of exactly 6 MiB
    // passes, a longer one fills the extra byte and fails the check below.
    if (Reply reply = send("GET", target, nullptr, &raw, std::min(kMaxBodyBytes, left + 1)); !reply) {
      return reply.outcome;
    }
    if (raw.size() > left) {
      return bk::Error(BaseURL + " sent more than " + std::to_string(kMaxWalkBytes >> 20) + " MiB for " +
                       std::string(path) + "; giving up");
    }
    received += raw.size();

    // New for each page, so a page that names no cursor leaves it empty and ends the walk.
    PageCursor next;
    if (Status handled = page(raw, next); !handled) return handled;
    // A server that repeats the cursor it was just sent would return the same page again, so this
    // too ends the walk as complete. A longer cycle is stopped by kMaxPages.
    if (next.NextCursor.empty() || next.NextCursor == cursor) return ok();
    cursor = std::move(next.NextCursor);
    ++pages;
  }
  // Reached only when the last permitted page still names another; a list of exactly kMaxPages
  // pages returns above.
  return bk::Error(std::string(path) + " returned more than " + std::to_string(kMaxPages) + " pages");
}

}  // namespace bk::api
