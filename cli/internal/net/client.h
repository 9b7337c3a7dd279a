// The one HTTP client interface, with a transport per platform: libcurl (client_curl.cpp) and
// WinHTTP on Windows (client_winhttp.cpp). A Client keeps its connection open between requests.
// Every request speaks only http or https, never follows a redirect, verifies TLS against the
// system's trusted roots (on libcurl, or those named by SSL_CERT_FILE and SSL_CERT_DIR), goes
// through the proxies of the environment (libcurl) or of the system (WinHTTP) and has an overall
// time limit; what differs between callers is in the Request.
//
//   net::Client http;  // 60 seconds per exchange
//   net::Request request;
//   request.url = url;
//   request.headers = {{"User-Agent", agent}};
//   request.maxBody = 1 << 20;
//   net::Response r = http.perform(request);
//   if (r.failure) ...;  // nothing or only part of an answer arrived (r.status says which)
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bk::net {

// Which answers' bodies are read.
enum class BodyOf { kAnyAnswer, kStatus200 };

// Whether the proxies named by the environment (on Windows, the system's settings) are used.
enum class Proxy { kFromEnvironment, kNone };

// One request header; an empty value is sent as an empty value. Each transport spells them its
// own way, so names and values hold no line breaks.
struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string_view method = "GET";
  std::string url;
  std::vector<Header> headers;
  const std::string* body = nullptr;   // sent as it is; null sends no body
  std::size_t maxBody = 0;             // the body kept stops here and the rest is not read
  BodyOf bodyOf = BodyOf::kAnyAnswer;  // another answer's body is not read at all
  Proxy proxy = Proxy::kFromEnvironment;
  std::optional<std::chrono::milliseconds> timeout;  // the client's when unset
  std::stop_token stop;                              // cancels the exchange when requested
  // A buffer whose memory the body is read into (what it holds is dropped): a walk over many
  // pages then fills the same memory each time instead of fresh pages.
  std::string* reuse = nullptr;
};

// Where a failed exchange stopped, so that the policy above both transports can say it in one
// set of words and know whether the request may have reached the server.
enum class Fault {
  kNone,
  kNoName,        // the host name was not found: nothing was sent
  kNoConnection,  // no connection could be made (refused, unreachable): nothing was sent
  kSecurity,      // the TLS handshake failed or its certificate was refused: nothing was sent
  kSending,       // the connection was lost while the request was being sent
  kReading,       // the connection was lost after the request was sent, before the whole answer
  kTimedOut,      // the time limit ran out (Response::sent says whether the request went out)
  kOther,         // anything else: a local problem or a cancelled exchange; nothing to retry
};

struct Response {
  long status = 0;                     // 0 when no answer arrived
  std::string body;                    // at most maxBody bytes
  bool cut = false;                    // the body went on past maxBody
  std::string location;                // the Location header of a 3xx answer
  std::optional<std::string> failure;  // what went wrong in transport, if anything
  bool cancelled = false;              // the stop token ended the exchange
  Fault fault = Fault::kNone;          // set with failure
  bool sent = false;                   // some of the request left this machine
  std::string retryAfter;              // the Retry-After header of the answer, as it came
};

class Client {
 public:
  Client();
  explicit Client(std::chrono::milliseconds timeout);
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // The limit on one whole exchange: connecting, sending, and reading the answer.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};

  // One exchange, sent once: a request other than GET or HEAD always goes out on a new connection,
  // so no transport resends it on its own after a kept connection turns out dead. A redirect
  // comes back as the answer it is. Retrying is the caller's decision.
  Response perform(const Request& request);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// True for the names of this machine, which are reached directly whatever proxy the environment
// names: "localhost" in any letter case and the loopback addresses (127.0.0.0/8, ::1).
bool isLoopbackHost(std::string_view hostname);

}  // namespace bk::net
