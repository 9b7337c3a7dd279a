#include "net/client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "net/trust_store.h"

namespace bk::net {
namespace {

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

struct Transfer {
  CURL* curl;
  const Request* request;
  Response* response;
  bool skipped = false;        // the body was refused for the answer's status
  bool stopped = false;        // the stop token was seen
  std::string trustFile{};     // the bundle of trusted certificates, or ""
  std::string trustDir{};      // the hashed directory of them, or ""
  std::string trustFailure{};  // why they could not be set up
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->request->bodyOf == BodyOf::kStatus200) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      t->skipped = true;
      return 0;
    }
  }
  std::string& body = t->response->body;
  const size_t bytes = size * count;
  if (body.empty()) {
    // Room for the announced length at once: growing by doubling copies a large page several
    // times. The slack is the JSON parser's padding, which would otherwise cost one more copy.
    constexpr size_t kSlack = 64;
    curl_off_t announced = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) body.reserve(std::min(static_cast<size_t>(announced), t->request->maxBody) + kSlack);
  }
  const size_t room = t->request->maxBody - body.size();
  if (bytes > room) {
    // Past the cap: keep what fits and stop reading; the exchange still counts as answered.
    body.append(data, room);
    t->response->cut = true;
    return 0;
  }
  body.append(data, bytes);
  return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->request->stop.stop_requested()) return 0;
  t->stopped = true;
  return 1;
}

// An option libcurl refuses means a libcurl built without something every request relies on.
template <class Value>
void set(CURL* curl, CURLoption option, Value value, const char* what) {
  if (const CURLcode rc = curl_easy_setopt(curl, option, value); rc != CURLE_OK) {
    std::fprintf(stderr, "brindlekeep: libcurl refused %s: %s\n", what, curl_easy_strerror(rc));
    std::abort();
  }
}

// A private certificate authority is trusted the way OpenSSL-based tools trust one: a bundle in
// SSL_CERT_FILE and a hashed directory in SSL_CERT_DIR take the place of the system's, each on its
// own. Verification itself is never switched off.
std::string trustLocation(const char* variable, CURL* curl, CURLINFO builtIn) {
  if (const char* named = std::getenv(variable); named != nullptr && *named != '\0') return named;
  const char* path = nullptr;
  curl_easy_getinfo(curl, builtIn, &path);
  return path != nullptr ? path : "";
}

// libcurl would have OpenSSL decode the whole bundle at every handshake; the store gets an index
// of it instead (net/trust_store.h).
CURLcode onSslContext(CURL*, void* context, void* user) {
  auto* t = static_cast<Transfer*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
  // A store libcurl has already filled is a proxy's, from the proxy's own settings.
  if (sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) > 0) return CURLE_OK;
  Status trusted = trustCertificates(store, t->trustFile, t->trustDir);
  if (trusted) return CURLE_OK;
  t->trustFailure = trusted.error().message();
  return CURLE_SSL_CACERT_BADFILE;
}

void trustFromEnvironment(CURL* curl, Transfer& transfer) {
  transfer.trustFile = trustLocation("SSL_CERT_FILE", curl, CURLINFO_CAINFO);
  transfer.trustDir = trustLocation("SSL_CERT_DIR", curl, CURLINFO_CAPATH);
  set(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr), "the CA bundle");
  set(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr), "the CA directory");
  set(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L, "the CA cache");
  set(curl, CURLOPT_SSL_CTX_FUNCTION, onSslContext, "the trust set-up");
  set(curl, CURLOPT_SSL_CTX_DATA, &transfer, "the trust set-up");
}

// Connections are close-on-exec from the moment they exist: a program started meanwhile (the
// browser `login` opens while it waits on the server) must not inherit one.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

bool untrustedIssuer(long verifyResult) {
  switch (verifyResult) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return true;
    default:
      return false;
  }
}

// libcurl's words for what failed, with what a user can do about a certificate.
std::string describe(CURL* curl, CURLcode rc, const char* details, const Transfer& transfer) {
  std::string text = !transfer.trustFailure.empty() ? transfer.trustFailure
                     : details[0] != '\0'           ? details
                                                    : curl_easy_strerror(rc);
  if (rc == CURLE_PEER_FAILED_VERIFICATION) {
    long verifyResult = X509_V_OK;
    curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    text = "the server's certificate was not accepted: " + text;
    if (untrustedIssuer(verifyResult)) {
      text += " (to trust a private certificate authority, set SSL_CERT_FILE or SSL_CERT_DIR)";
    }
  } else if (rc == CURLE_SSL_CACERT_BADFILE) {
    text = "could not load the trusted certificates (check SSL_CERT_FILE and SSL_CERT_DIR): " + text;
  }
  return text;
}

Fault faultOf(CURLcode rc, bool sent) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Fault::kNoName;
    case CURLE_COULDNT_CONNECT:
      return Fault::kNoConnection;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      return Fault::kSecurity;
    case CURLE_SEND_ERROR:
      return Fault::kSending;
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return sent ? Fault::kReading : Fault::kNoConnection;
    case CURLE_OPERATION_TIMEDOUT:
      return Fault::kTimedOut;
    default:
      return Fault::kOther;
  }
}

std::string headerValue(CURL* curl, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return "";
  return header->value;
}

}  // namespace

struct Client::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

Client::Client() = default;
Client::Client(std::chrono::milliseconds limit) : timeout(limit) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Response Client::perform(const Request& request) {
  Response response;
  if (request.reuse != nullptr) {
    response.body = std::move(*request.reuse);
    response.body.clear();
  }
  HeaderList list;
  bool listed = true;
  for (const Header& header : request.headers) {
    // "Name;" is libcurl's spelling of a header sent with an empty value.
    listed = listed && list.add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  // No "Expect: 100-continue" for large bodies: the framing stays one request, one answer.
  if (!listed || !list.add("Expect:")) {
    response.failure = "out of memory";
    return response;
  }

  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!handle_) handle_ = std::make_unique<Handle>();
  if (handle_->curl == nullptr) handle_->curl = curl_easy_init();
  CURL* curl = handle_->curl;
  if (curl == nullptr) {
    response.failure = "could not start the HTTP client";
    return response;
  }

  // Resetting keeps the open connection; every option is set afresh for this request.
  curl_easy_reset(curl);
  Transfer transfer{curl, &request, &response};
  char errors[CURL_ERROR_SIZE] = {};
  set(curl, CURLOPT_URL, request.url.c_str(), "the URL");
  set(curl, CURLOPT_PROTOCOLS_STR, "http,https", "the protocols");
  set(curl, CURLOPT_NOSIGNAL, 1L, "signal handling");
  set(curl, CURLOPT_OPENSOCKETFUNCTION, openSocket, "the socket opener");
  set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.value_or(timeout).count()),
      "the time limit");
  set(curl, CURLOPT_FOLLOWLOCATION, 0L, "redirect handling");
  set(curl, CURLOPT_SSL_VERIFYPEER, 1L, "TLS verification");
  set(curl, CURLOPT_SSL_VERIFYHOST, 2L, "TLS verification");
  trustFromEnvironment(curl, transfer);
  set(curl, CURLOPT_HTTPHEADER, list.list, "the headers");
  set(curl, CURLOPT_ERRORBUFFER, errors, "the error buffer");
  set(curl, CURLOPT_WRITEFUNCTION, onBody, "the body reader");
  set(curl, CURLOPT_WRITEDATA, &transfer, "the body reader");
  if (request.proxy == Proxy::kNone) set(curl, CURLOPT_PROXY, "", "the proxy");
  if (request.stop.stop_possible()) {
    set(curl, CURLOPT_XFERINFOFUNCTION, onProgress, "the progress check");
    set(curl, CURLOPT_XFERINFODATA, &transfer, "the progress check");
    set(curl, CURLOPT_NOPROGRESS, 0L, "the progress check");
  }
  const std::string method(request.method);
  // libcurl sends a request again by itself when a kept connection dies before any answer: for
  // a change, the first copy may already have been carried out. A new connection has no such
  // resend.
  if (method != "GET" && method != "HEAD") set(curl, CURLOPT_FRESH_CONNECT, 1L, "a new connection");
  if (request.body != nullptr) {
    set(curl, CURLOPT_POSTFIELDS, request.body->data(), "the body");
    set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()), "the body");
    if (method != "POST") set(curl, CURLOPT_CUSTOMREQUEST, method.c_str(), "the method");
  } else {
    set(curl, CURLOPT_HTTPGET, 1L, "GET");
    if (method != "GET") set(curl, CURLOPT_CUSTOMREQUEST, method.c_str(), "the method");
  }

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  if (response.status >= 300 && response.status <= 399) response.location = headerValue(curl, "Location");
  if (response.status == 429 || response.status == 503)
    response.retryAfter = headerValue(curl, "Retry-After");
  long requestBytes = 0;
  curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
  response.sent = requestBytes > 0 || response.status != 0;
  // The handle keeps the connection for the next request but must not keep pointers into this
  // call's frame.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  const bool ownStop = rc == CURLE_WRITE_ERROR && (response.cut || transfer.skipped);
  if (rc != CURLE_OK && !ownStop) {
    response.failure = describe(curl, rc, errors, transfer);
    response.cancelled = transfer.stopped;
    response.fault = transfer.stopped ? Fault::kOther : faultOf(rc, response.sent);
  }
  return response;
}

}  // namespace bk::net
