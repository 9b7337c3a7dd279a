// The HTTP client for the server's JSON API: request framing and headers, Cloudflare Access
// service tokens, redirect and status handling, the body cap and cursor paging.
//
//   api::Client client = api::newClient(server, token, "brindlekeep-cli/" + version);
//   Project project;
//   if (api::Reply r = client.call("GET", "/projects/" + id, nullptr, &project); !r) return r.error();
//
// Every failure that comes from an answer of the server carries an api::Error as its detail:
// `err.as<api::Error>()->Status`. A failure on the way is retried as api/retry.h says; whatever
// is left of it is found with api::serverUnavailable(err).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "api/retry.h"
#include "errors/errors.h"
#include "json/json.h"
#include "net/client.h"

namespace bk::api {

inline constexpr std::string_view kAccessIDVariable = "BRINDLEKEEP_CF_ACCESS_CLIENT_ID";
inline constexpr std::string_view kAccessSecretVariable = "BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET";
inline constexpr size_t kMaxBodyBytes = size_t{32} << 20;  // longer bodies are cut here
inline constexpr int kMaxPages = 1000;
inline constexpr size_t kMaxWalkBytes = size_t{256} << 20;  // all the pages of one walk together
inline constexpr std::chrono::milliseconds kNetworkTimeLimit = std::chrono::minutes(10);

// The server's answer when it is not a success.
struct Error {
  int Status = 0;
  std::string Code;     // the server's "error", or "access_denied" / "redirected"
  std::string Message;  // the server's "message", or the client's own text

  // Message, or "server returned %d" when there is none.
  std::string textOf() const;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"error", &Error::Code}, json::Field{"message", &Error::Message}};
  }
};

// One answer to a GET, exactly as the server sent it.
struct Answer {
  std::string Path;  // as passed to send, query included
  std::string Body;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"path", &Answer::Path}, json::Field{"body", &Answer::Body}};
  }
};

// A GET the tape being played back holds no answer for (found with err.is(kNotOnTape)).
inline constexpr ErrorId kNotOnTape{"not on the tape"};

// The GET answers of one invocation: recorded as they arrive, so that a later invocation can play
// them back through the same reading code in place of the server.
struct Tape {
  enum class Mode { kRecord, kPlay };
  Mode mode = Mode::kRecord;
  std::vector<Answer> answers;
  virtual ~Tape() = default;
};

// The outcome of one exchange: the HTTP status (0 when nothing was sent or no answer arrived) and
// the failure, if any.
struct Reply {
  int status = 0;
  Status outcome;
  // A change that may have been carried out though no complete answer came back: what the
  // server holds must be read to know.
  bool uncertain = false;

  bool ok() const { return outcome.ok(); }
  explicit operator bool() const { return ok(); }
  const bk::Error& error() const { return outcome.error(); }
};

class Client {
 public:
  std::string BaseURL;  // without trailing "/"
  // Where BaseURL came from, then after "; " how to choose another: named when unreachable, the
  // second part only when the server may be the wrong one (its name was not found, or its
  // certificate was refused), not when it is down.
  std::string Origin;
  std::string Token;         // bearer token; empty before sign-in
  net::Client HTTP;          // one connection serves every request made through it
  std::string Agent;         // User-Agent
  std::string AccessID;      // Cloudflare Access service token id, trimmed; empty when unset
  std::string AccessSecret;  // its secret: sent in its header only, never printed
  // All requests made through this client together, counted from the first: one invocation's
  // network work ends here, however slowly a server answers each exchange.
  std::chrono::milliseconds TimeLimit = kNetworkTimeLimit;
  RetryPolicy Retry;                             // from BRINDLEKEEP_RETRIES
  std::optional<bk::Error> RetrySettingError;    // BRINDLEKEEP_RETRIES did not hold a number
  std::function<void(std::string_view)> Notice;  // one line before each retry; none when empty
  // When set, every successful GET is appended to it (kRecord), or every GET is answered from it
  // and nothing is sent (kPlay; any other method then fails).
  std::shared_ptr<Tape> tape;

  // Sends one request. `body` is the JSON to send or null; the raw answer of a success goes to
  // `response` when it is not null, whose memory is read into and whose text is dropped whatever
  // the outcome. The core of call and each.
  Reply send(std::string_view method, std::string_view path, const std::string* body, std::string* response) {
    return send(method, path, body, response, kMaxBodyBytes);
  }

  // Sends `request` as JSON (or "{}" for a method other than GET when it is null) and decodes a
  // non-empty success body into `result` (when not null; an empty body leaves it untouched).
  template <class Req, class Res>
  Reply call(std::string_view method, std::string_view path, const Req* request, Res* result);
  template <class Res>
  Reply call(std::string_view method, std::string_view path, std::nullptr_t, Res* result) {
    return call(method, path, static_cast<const NoValue*>(nullptr), result);
  }
  template <class Req>
  Reply call(std::string_view method, std::string_view path, const Req* request, std::nullptr_t) {
    return call(method, path, request, static_cast<NoValue*>(nullptr));
  }
  Reply call(std::string_view method, std::string_view path, std::nullptr_t, std::nullptr_t) {
    return send(method, path, nullptr, nullptr);
  }

  // Walks a cursor-paged list: hands the raw JSON of every page to `page`, at most kMaxPages pages
  // and kMaxWalkBytes in all. A page that is not JSON fails with "unexpected response from
  // server: " before `page` sees it.
  Status each(std::string_view path, int page_size, const std::function<Status(std::string_view page)>& page);

  // TimeLimit counts again from the next request: for a process that keeps checking its server,
  // each check is work of its own.
  void restartTimeLimit() { deadline_.reset(); }

  // Walks a cursor-paged list whose pages hold it in the member `list`, as each does, reading every
  // page with json::decodeEach: each element is read into a T and handed to `fn(T&&)` before the
  // next is read, so no page is ever held as a tree or a list. An error of `fn` ends the walk as it
  // is; a page that cannot be read fails with "unexpected response from server: ".
  template <class T, class F>
  Status eachElement(std::string_view path, int page_size, std::string_view list, F&& fn);

 private:
  Reply send(std::string_view method, std::string_view path, const std::string* body, std::string* response,
             size_t max_body);
  // The answer of the tape being played back.
  Reply play(std::string_view method, std::string_view path, std::string* response) const;
  std::optional<std::chrono::steady_clock::time_point> deadline_;  // set by the first request
  int waited_ = 0;  // the seconds waited before retries, all requests together

  struct NoValue {
    static constexpr auto json_fields() { return std::tuple{}; }
  };

  // What a page says besides its list.
  struct PageCursor {
    std::string NextCursor;
    static constexpr auto json_fields() {
      return std::tuple{json::Field{"nextCursor", &PageCursor::NextCursor}};
    }
  };
  // The walk of each and eachElement: `page` reads the text of one page (its memory is read into
  // again for the next) and the page's cursor into `next`.
  using PageOp = std::function<Status(std::string& text, PageCursor& next)>;
  Status walk(std::string_view path, int page_size, const PageOp& page);
};

// A client for `server` (trailing "/" removed) with the Access service token read from the
// environment. Never fails; nothing is checked here.
Client newClient(std::string_view server, std::string token, std::string agent);

// True when a redirect's Location leads into Cloudflare Access: its host lies under the Access
// team domain, or its path begins with "/cdn-cgi/access/".
bool accessRedirect(std::string_view location);

template <class Req, class Res>
Reply Client::call(std::string_view method, std::string_view path, const Req* request, Res* result) {
  std::string body;
  if (request != nullptr) body = json::encode(*request);
  std::string raw;
  Reply reply = send(method, path, request != nullptr ? &body : nullptr, result != nullptr ? &raw : nullptr);
  if (!reply || result == nullptr || raw.empty()) return reply;
  if (Status decoded = json::decode(raw, *result); !decoded) {
    return {reply.status, bk::Error::wrap("unexpected response from server: ", decoded.error())};
  }
  return reply;
}

template <class T, class F>
Status Client::eachElement(std::string_view path, int page_size, std::string_view list, F&& fn) {
  return walk(path, page_size, [&](std::string& text, PageCursor& next) -> Status {
    Status handed = ok();
    Status read = json::decodeEach<T>(
        text, list, [&](T&& item) { return handed = fn(std::move(item)); }, next);
    if (!handed) return handed;
    if (!read) return bk::Error::wrap("unexpected response from server: ", read.error());
    return ok();
  });
}

}  // namespace bk::api
