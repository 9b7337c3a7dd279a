#include "api/client.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "api/url.h"
#include "text/sanitize.h"
#include "text/space.h"

namespace bk::api {
namespace {

std::string envTrimmed(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(text::trimSpace(value));
}

// A header value with a line break or NUL would end the header early and let the rest of the
// value pose as further headers.
bool safeHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Standard form encoding of one query value.
std::string queryEscape(std::string_view s) {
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

struct PageCursor {
  std::string NextCursor;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"nextCursor", &PageCursor::NextCursor}};
  }
};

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
  return client;
}

Reply Client::send(std::string_view method, std::string_view path, const std::string* body,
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
  net::Request request;
  request.method = method;
  request.url = BaseURL + "/api" + std::string(path);
  request.body = body;
  request.maxBody = kMaxBodyBytes;
  if (loopback(BaseURL)) request.proxy = net::Proxy::kNone;
  for (const auto& [name, value] : headers) {
    if (!safeHeaderValue(value)) {
      return {0, bk::Error::wrap(unreachable, bk::Error("the " + std::string(name) +
                                                        " header holds a line break or a NUL character"))};
    }
    // "Name;" is libcurl's spelling of a header sent with an empty value.
    request.headers.push_back(value.empty() ? std::string(name) + ";"
                                            : std::string(name) + ": " + std::string(value));
  }
  // No "Expect: 100-continue" for large bodies: the framing stays one request, one answer.
  request.headers.push_back("Expect:");

  net::Response answer = HTTP.perform(request);
  const int answered = static_cast<int>(answer.status);
  if (answer.failure) {
    bk::Error cause(std::move(*answer.failure));
    if (answered == 0) return {0, bk::Error::wrap(unreachable, std::move(cause))};
    return {answered, std::move(cause)};  // the answer began but could not be read
  }

  if (answered >= 300 && answered <= 399) {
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
    if (response != nullptr) *response = std::move(answer.body);
    return {answered, ok()};
  }
  Error refusal{answered, "", ""};
  (void)json::decode(answer.body, refusal);  // what does not decode stays empty
  // The message ends up inside one of our lines: a line break in it must not start another.
  refusal.Message = text::sanitize(refusal.Message);
  if (answered == 401)
    refusal.Message = "your CLI session expired or was revoked: run `brindlekeep login` again";
  return fail(std::move(refusal));
}

Status Client::each(std::string_view path, int page_size,
                    const std::function<Status(std::string_view page)>& page) {
  std::string cursor;
  for (int pages = 0; pages < kMaxPages;) {
    std::string target(path);
    target += path.find('?') == std::string_view::npos ? '?' : '&';
    if (!cursor.empty()) target += "cursor=" + queryEscape(cursor) + "&";
    target += "limit=" + std::to_string(page_size);

    std::string raw;
    if (Reply reply = send("GET", target, nullptr, &raw); !reply) return reply.outcome;
    if (!raw.empty()) {
      Status valid = json::parseRoot(
          raw, [](void*, const json::Node&) { return ok(); }, nullptr);
      if (!valid) return bk::Error::wrap("unexpected response from server: ", valid.error());
    }
    if (Status handled = page(raw); !handled) return handled;
    PageCursor next;
    if (Status decoded = json::decode(raw, next); !decoded) return decoded;
    if (next.NextCursor.empty() || next.NextCursor == cursor) return ok();
    cursor = std::move(next.NextCursor);
    ++pages;
  }
  return bk::Error(std::string(path) + " returned more than " + std::to_string(kMaxPages) + " pages");
}

}  // namespace bk::api
