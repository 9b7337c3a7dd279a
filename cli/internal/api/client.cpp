#include "api/client.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/url.h"
#include "text/space.h"

namespace bk::api {
namespace {

std::string EnvTrimmed(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(text::TrimSpace(value));
}

// A header value with a line break or NUL would end the header early and let the rest of the
// value pose as further headers.
bool SafeHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Standard form encoding of one query value.
std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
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

Reply Fail(Error e) {
  const int status = e.Status;
  std::string text = e.Text();
  return {status, bk::Error(std::move(text)).WithDetail(std::move(e))};
}

struct Sink {
  std::string body;
  bool cut = false;
};

size_t Collect(char* data, size_t size, size_t count, void* ctx) {
  auto* sink = static_cast<Sink*>(ctx);
  const size_t bytes = size * count;
  const size_t room = kMaxBodyBytes - sink->body.size();
  if (bytes > room) {
    // Past the cap: keep what fits and stop reading; the exchange still counts as answered.
    sink->body.append(data, room);
    sink->cut = true;
    return 0;
  }
  sink->body.append(data, bytes);
  return bytes;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool Add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

// This machine is reached directly, whatever proxy the environment names: "localhost" and the
// loopback addresses.
bool Loopback(std::string_view base_url) {
  Result<URL> url = ParseURL(base_url);
  if (!url) return false;
  std::string host = url->Hostname();
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (host == "localhost") return true;
  unsigned char address[16];
  if (inet_pton(AF_INET, host.c_str(), address) == 1) return address[0] == 127;
  static constexpr unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return inet_pton(AF_INET6, host.c_str(), address) == 1 && std::equal(address, address + 16, kLoopback6);
}

struct PageCursor {
  std::string NextCursor;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"nextCursor", &PageCursor::NextCursor}};
  }
};

}  // namespace

struct HTTPClient::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

HTTPClient::HTTPClient() = default;
HTTPClient::~HTTPClient() = default;
HTTPClient::HTTPClient(HTTPClient&&) noexcept = default;
HTTPClient& HTTPClient::operator=(HTTPClient&&) noexcept = default;

std::string Error::Text() const {
  if (!Message.empty()) return Message;
  return "server returned " + std::to_string(Status);
}

Client New(std::string_view server, std::string token, std::string agent) {
  while (server.ends_with('/')) server.remove_suffix(1);
  Client client;
  client.BaseURL = std::string(server);
  client.Token = std::move(token);
  client.Agent = std::move(agent);
  client.AccessID = EnvTrimmed(kAccessIDVariable);
  client.AccessSecret = EnvTrimmed(kAccessSecretVariable);
  return client;
}

Reply Client::Send(std::string_view method, std::string_view path, const std::string* body,
                   std::string* response) {
  if (AccessID.empty() != AccessSecret.empty()) {
    return {0, bk::Error("set both " + std::string(kAccessIDVariable) + " and " +
                         std::string(kAccessSecretVariable) + " to use a Cloudflare Access service token")};
  }
  const std::string empty_object = "{}";
  if (body == nullptr && method != "GET") body = &empty_object;

  const std::string unreachable = "could not reach " + BaseURL + ": ";
  std::vector<std::pair<std::string_view, std::string_view>> headers;
  if (body != nullptr) headers.emplace_back("Content-Type", "application/json");
  headers.emplace_back("Accept", "application/json");
  headers.emplace_back("User-Agent", Agent);
  const std::string bearer = "Bearer " + Token;
  if (!Token.empty()) headers.emplace_back("Authorization", bearer);
  if (!AccessID.empty()) {
    headers.emplace_back("CF-Access-Client-Id", AccessID);
    headers.emplace_back("CF-Access-Client-Secret", AccessSecret);
  }
  HeaderList list;
  for (const auto& [name, value] : headers) {
    if (!SafeHeaderValue(value)) {
      return {0, bk::Error::Wrap(unreachable, bk::Error("the " + std::string(name) +
                                                        " header holds a line break or a NUL character"))};
    }
    // "Name;" is libcurl's spelling of a header sent with an empty value.
    const std::string line =
        value.empty() ? std::string(name) + ";" : std::string(name) + ": " + std::string(value);
    if (!list.Add(line)) return {0, bk::Error::Wrap(unreachable, bk::Error("out of memory"))};
  }
  // No "Expect: 100-continue" for large bodies: the framing stays one request, one answer.
  if (!list.Add("Expect:")) return {0, bk::Error::Wrap(unreachable, bk::Error("out of memory"))};

  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!HTTP.handle_) HTTP.handle_ = std::make_unique<HTTPClient::Handle>();
  if (HTTP.handle_->curl == nullptr) HTTP.handle_->curl = curl_easy_init();
  CURL* curl = HTTP.handle_->curl;
  if (curl == nullptr) return {0, bk::Error::Wrap(unreachable, bk::Error("could not start the HTTP client"))};

  // Resetting keeps the open connection; every option is set afresh for this request.
  curl_easy_reset(curl);
  const std::string url = BaseURL + "/api" + std::string(path);
  char error_text[CURL_ERROR_SIZE] = {};
  Sink sink;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(HTTP.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.list);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (Loopback(BaseURL)) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  const std::string method_text(method);
  if (body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_text.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.cut)) {
    bk::Error cause(error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code)));
    if (status == 0) return {0, bk::Error::Wrap(unreachable, std::move(cause))};
    return {static_cast<int>(status), std::move(cause)};  // the answer began but could not be read
  }
  const int answered = static_cast<int>(status);

  if (answered >= 300 && answered <= 399) {
    std::string location;
    curl_header* header = nullptr;
    if (curl_easy_header(curl, "Location", 0, CURLH_HEADER, -1, &header) == CURLHE_OK)
      location = header->value;
    if (accessRedirect(location)) {
      std::string message =
          !AccessID.empty()
              ? "Cloudflare Access rejected the service token: check it is current and that a Service Auth "
                "policy "
                "allows it"
              : "Cloudflare Access blocked the request: set " + std::string(kAccessIDVariable) + " and " +
                    std::string(kAccessSecretVariable) + " to a service token for this server";
      return Fail({answered, "access_denied", std::move(message)});
    }
    return Fail({answered, "redirected",
                 "the server redirected the request to another address; check the --server URL"});
  }
  if (answered < 300) {
    if (response != nullptr) *response = std::move(sink.body);
    return {answered, Ok()};
  }
  Error answer{answered, "", ""};
  (void)json::Decode(sink.body, answer);  // what does not decode stays empty
  if (answered == 401)
    answer.Message = "your CLI session expired or was revoked: run `brindlekeep login` again";
  return Fail(std::move(answer));
}

Status Client::Each(std::string_view path, int page_size,
                    const std::function<Status(std::string_view page)>& page) {
  std::string cursor;
  for (int pages = 0; pages < kMaxPages;) {
    std::string target(path);
    target += path.find('?') == std::string_view::npos ? '?' : '&';
    if (!cursor.empty()) target += "cursor=" + QueryEscape(cursor) + "&";
    target += "limit=" + std::to_string(page_size);

    std::string raw;
    if (Reply reply = Send("GET", target, nullptr, &raw); !reply) return reply.outcome;
    if (!raw.empty()) {
      Status valid = json::ParseRoot(
          raw, [](void*, const json::Node&) { return Ok(); }, nullptr);
      if (!valid) return bk::Error::Wrap("unexpected response from server: ", valid.error());
    }
    if (Status handled = page(raw); !handled) return handled;
    PageCursor next;
    if (Status decoded = json::Decode(raw, next); !decoded) return decoded;
    if (next.NextCursor.empty() || next.NextCursor == cursor) return Ok();
    cursor = std::move(next.NextCursor);
    ++pages;
  }
  return bk::Error(std::string(path) + " returned more than " + std::to_string(kMaxPages) + " pages");
}

}  // namespace bk::api
