#include "devserver/service.h"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "devserver/tls.h"
#include "json/json.h"

namespace bk::devserver {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A plus becomes a space and a valid %XX becomes one byte: for %2F, 2 * 16 + 15 = 47, a slash. A
// percent sign without two hex digits after it, as in 100% or %4, is kept as it stands.
std::string formDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

struct ErrorBody {
  std::string Code;
  std::string Message;
  static constexpr auto json_fields() {
    return std::tuple{json::OmitEmpty{"error", &ErrorBody::Code},
                      json::OmitEmpty{"message", &ErrorBody::Message}};
  }
};

}  // namespace

// An absent header and one with an empty value both give an empty string; hasHeader tells them
// apart.
std::string Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return {};
}

bool Request::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); });
}

// Returns at the first matching name. The query is split before it is decoded, so an encoded
// ampersand does not end a value: a=1&b=x%26y gives x&y for b. A name with no equals sign gives an
// empty string, like a missing one.
std::string Request::param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (formDecode(pair.substr(0, eq)) == name) {
      return eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
    }
  }
  return {};
}

std::string Request::bearer() const {
  const std::string value = header("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  return value.starts_with(kPrefix) ? value.substr(kPrefix.size()) : std::string();
}

Response respond(int status, std::string body, std::string content_type) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

Response redirect(int status, std::string location) {
  Response r = respond(status, "", "text/html");
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

Response errorReply(int status, std::string_view code, std::string_view message) {
  return respond(status, json::encode(ErrorBody{std::string(code), std::string(message)}));
}

// Sits on the heap at a fixed address, which the route lambdas and the listening thread capture.
// mu guards stopping, hooks, seen and peers; running, port and caPEM are used without it, so
// starting and stopping belong on one thread.
struct Service::Impl {
  Handler handler;
  std::unique_ptr<httplib::Server> http;
  std::thread thread;
  int port = 0;
  bool running = false;
  std::string caPEM;  // set by a TLS start

  mutable std::mutex mu;
  std::condition_variable wake;  // waiting answers end early when the service stops
  bool stopping = false;
  std::vector<std::tuple<std::string, std::string, Hook>> hooks;
  std::vector<Request> seen;
  std::set<std::string> peers;

  void serve(const httplib::Request& in, httplib::Response& out);
  void use(std::unique_ptr<httplib::Server> server);
  Status listen(int port);
  // Sleeps up to `d`; false when the service began stopping.
  bool wait(std::chrono::milliseconds d) {
    // The predicate is checked before sleeping, so a stop that came first ends the wait at once.
    // mu is released during the sleep, so other requests go on.
    std::unique_lock lock(mu);
    return !wake.wait_for(lock, d, [this] { return stopping; });
  }
};

void Service::Impl::serve(const httplib::Request& in, httplib::Response& out) {
  Request req;
  req.method = in.method;
  req.target = in.target;
  const size_t q = in.target.find('?');
  req.path = in.target.substr(0, q);
  if (q != std::string::npos) req.query = in.target.substr(q + 1);
  for (const auto& [key, value] : in.headers) {
    // Headers the HTTP library adds to its view of the request, not sent by the client.
    if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT") continue;
    req.headers.emplace_back(key, value);
  }
  req.body = in.body;
  req.peer = in.remote_addr + ":" + std::to_string(in.remote_port);

  std::vector<std::tuple<std::string, std::string, Hook>> candidates;
  {
    // The request is recorded before it is answered, so a delayed or stalled one already shows in
    // requests(). The hooks are copied out to run without mu; a hook that calls override or
    // requests would otherwise deadlock on it.
    std::lock_guard lock(mu);
    seen.push_back(req);
    peers.insert(req.peer);
    candidates = hooks;
  }
  std::optional<Response> answer;
  // Newest hook first, until one returns an answer. Paths are compared without the query, so a
  // hook for /a also sees /a?x=1.
  for (auto it = candidates.rbegin(); it != candidates.rend() && !answer; ++it) {
    const auto& [method, path, hook] = *it;
    if ((method == "*" || method == req.method) && (path == "*" || path == req.path)) answer = hook(req);
  }
  if (!answer) answer = handler(req);

  // The result is ignored: when a stop cuts the wait short, the answer is still prepared.
  if (answer->delay.count() > 0) wait(answer->delay);
  out.status = answer->status;
  for (const auto& [key, value] : answer->headers) out.set_header(key, value);
  if (answer->stall_after) {
    // With a body of 10 bytes and a stall_after of 4, the headers announce 10, bytes 0 to 3 are
    // written, and the next call, at offset 4, blocks. The minimum keeps a larger stall_after from
    // reading past the body.
    const size_t sent = std::min(*answer->stall_after, answer->body.size());
    // The provider runs after serve has returned, so it shares ownership of the body instead of
    // pointing into the local answer.
    auto body = std::make_shared<std::string>(std::move(answer->body));
    out.set_content_provider(body->size(), answer->content_type,
                             [this, body, sent](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (offset < sent)
                                 return sink.write(body->data() + offset, std::min(length, sent - offset));
                               // Each round lasts up to a second. Once the service stops,
                               // returning false makes the library give up on the response with
                               // its body incomplete.
                               while (wait(std::chrono::seconds(1))) {
                               }
                               return false;
                             });
    return;
  }
  out.set_content(answer->body, answer->content_type);
}

// Replaces the current server object, so it must run before listen, which binds and starts
// whatever http holds.
void Service::Impl::use(std::unique_ptr<httplib::Server> server) {
  http = std::move(server);
  auto answer = [this](const httplib::Request& in, httplib::Response& out) { serve(in, out); };
  http->Get(".*", answer);
  http->Post(".*", answer);
  http->Put(".*", answer);
  http->Patch(".*", answer);
  http->Delete(".*", answer);
  http->Options(".*", answer);
  // One client keeps one connection for a whole invocation, however many requests it makes. An
  // idle connection holds its worker until this timeout even after Stop, so it stays short.
  http->set_keep_alive_max_count(1000000);
  http->set_keep_alive_timeout(1);
  // Without it, an answer written in two parts waits for the client's delayed acknowledgement.
  http->set_tcp_nodelay(true);
}

Status Service::Impl::listen(int wanted) {
  if (running) return Error("the service is already running");
  if (wanted == 0) {
    port = http->bind_to_any_port("127.0.0.1");
    if (port <= 0) return Error("could not listen on 127.0.0.1");
  } else {
    if (!http->bind_to_port("127.0.0.1", wanted)) {
      return Error("could not listen on 127.0.0.1:" + std::to_string(wanted));
    }
    port = wanted;
  }
  // Set only after the bind succeeded, so a failed start leaves stop with no thread to join.
  running = true;
  thread = std::thread([this] { http->listen_after_bind(); });
  // Connections queue up already; this only makes sure a Stop right after Start finds it running.
  while (!http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ok();
}

namespace {

using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using PrivateKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PrivateKey readKey(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  return PrivateKey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr,
                    EVP_PKEY_free);
}

}  // namespace

Service::Service(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->use(std::make_unique<httplib::Server>());
}

Service::~Service() { stop(); }

Status Service::start(int port) { return impl_->listen(port); }

Status Service::startTls(int port, std::vector<std::string> names) {
  if (impl_->running) return Error("the service is already running");
  Result<TlsIdentity> identity = issueTlsIdentity(names);
  if (!identity) return std::move(identity).error();
  return startTlsWith(port, std::move(*identity));
}

Status Service::startTlsWith(int port, TlsIdentity identity) {
  if (impl_->running) return Error("the service is already running");
  std::unique_ptr<BIO, decltype(&BIO_free)> chain(
      BIO_new_mem_buf(identity.certificatePEM.data(), static_cast<int>(identity.certificatePEM.size())),
      BIO_free);
  // The first certificate in the text is the server's own. This read leaves the BIO just after it,
  // where the loop below picks up the rest of the chain.
  Certificate certificate(chain ? PEM_read_bio_X509(chain.get(), nullptr, nullptr, nullptr) : nullptr,
                          X509_free);
  PrivateKey key = readKey(identity.keyPEM);
  if (!certificate || !key) return Error("could not read the stand-in service's certificate back");
  // The server's TLS context takes its own references to both.
  auto server = std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
  if (!server->is_valid()) return Error("could not set up TLS for the stand-in service");
  // The certificates after the server's own are sent with it.
  while (X509* next = PEM_read_bio_X509(chain.get(), nullptr, nullptr, nullptr)) {
    const bool added = SSL_CTX_add1_chain_cert(server->ssl_context(), next) == 1;
    X509_free(next);
    if (!added) return Error("could not set up the stand-in service's certificate chain");
  }
  // The read that ends the loop leaves an error in OpenSSL's queue for this thread, where a later
  // call could mistake it for its own failure.
  ERR_clear_error();  // the end of the chain
  impl_->use(std::move(server));
  impl_->caPEM = std::move(identity.caPEM);
  return impl_->listen(port);
}

void Service::stop() {
  if (!impl_ || !impl_->running) return;
  {
    // The flag is set under mu so that a waiter cannot check it and then miss the notification.
    // Waking comes before the join because the listening thread finishes only after its workers
    // do, and a stalled answer would hold its worker.
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->http->stop();
  impl_->thread.join();
  impl_->running = false;
}

int Service::port() const { return impl_->port; }

std::string Service::URL() const {
  return (impl_->caPEM.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(impl_->port);
}

std::string Service::caPEM() const { return impl_->caPEM; }

void Service::override(std::string method, std::string path, Hook hook) {
  std::lock_guard lock(impl_->mu);
  impl_->hooks.emplace_back(std::move(method), std::move(path), std::move(hook));
}

void Service::clearOverrides() {
  std::lock_guard lock(impl_->mu);
  impl_->hooks.clear();
}

std::vector<Request> Service::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->seen;
}

void Service::clearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->seen.clear();
  // A connection that stays open is counted again at its next request.
  impl_->peers.clear();
}

size_t Service::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->peers.size();
}

}  // namespace bk::devserver
