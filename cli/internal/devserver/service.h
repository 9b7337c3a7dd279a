// The HTTP side of the stand-in service: plain HTTP or HTTPS on 127.0.0.1, every request recorded,
// answers from test hooks first and from the handler (normally the world's routes) otherwise.
//
//   Service service([](const Request&) { return respond(404, R"({"error":"not_found"})"); });
//   service.override("GET", "/api/projects/", [](const Request&) { return redirect(302, "/elsewhere"); });
//   ASSERT_TRUE(service.start());  // or startTls(): https, and caPEM() for the client to trust
//   ... service.URL() ... service.requests() ... service.connections() ...
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devserver/tls.h"
#include "errors/errors.h"

namespace bk::devserver {

// One request as the service received it.
struct Request {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::string path;    // the target up to "?"
  std::string query;   // the target after "?", raw
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string peer;  // address and port of the client's connection

  // The first value of a header (names compared without regard to case), or "".
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // The value of a query member after form decoding, or "".
  std::string param(std::string_view name) const;
  // The bearer token of the Authorization header, or "".
  std::string bearer() const;
};

struct Response {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Wait this long before answering; cut short when the service stops.
  std::chrono::milliseconds delay{0};
  // Announce the whole body but send only this many bytes of it, then hang until the service stops.
  std::optional<size_t> stall_after;
};

Response respond(int status, std::string body, std::string content_type = "application/json");
Response redirect(int status, std::string location);
// {"error":code,"message":message}, each member left out when empty.
Response errorReply(int status, std::string_view code, std::string_view message);

// A hook answers a request or returns nothing to let the next hook or the handler answer it.
using Hook = std::function<std::optional<Response>(const Request&)>;
using Handler = std::function<Response(const Request&)>;

class Service {
 public:
  explicit Service(Handler handler);
  ~Service();  // stops
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Listens on 127.0.0.1 at `port`, or at a port the system chooses when it is 0.
  Status start(int port = 0);
  // The same over TLS, with a certificate for `names` from a certificate authority made for this
  // start alone (devserver/tls.h).
  Status startTls(int port = 0, std::vector<std::string> names = {"127.0.0.1", "localhost"});
  // The same with a certificate chain and authority of the test's own.
  Status startTlsWith(int port, TlsIdentity identity);
  void stop();
  int port() const;
  std::string URL() const;    // "http://127.0.0.1:<port>", or "https://..." over TLS
  std::string caPEM() const;  // the certificate authority of a TLS start, else ""

  // Hooks for `method` and `path` ("*" matches any); the latest added is asked first.
  void override(std::string method, std::string path, Hook hook);
  void clearOverrides();

  std::vector<Request> requests() const;
  void clearRequests();
  // The number of distinct client connections that carried requests.
  size_t connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bk::devserver
