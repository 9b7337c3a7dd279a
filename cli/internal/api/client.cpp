#include "api/client.h"

#include <algorithm>
#include <cstdlib>
#include <string>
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

// "10 minutes", "30 seconds" or "250 ms".
std::string durationText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms > 0 && ms % 60000 == 0) return std::to_string(ms / 60000) + (ms == 60000 ? " minute" : " minutes");
  if (ms > 0 && ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms) + " ms";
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
  return client;
}

Reply Client::send(std::string_view method, std::string_view path, const std::string* body,
                   std::string* response, size_t max_body) {
  if (tape && tape->mode == Tape::Mode::kPlay) return play(method, path, response);
  if (AccessID.empty() != AccessSecret.empty()) {
    return {0, bk::Error("set both " + std::string(kAccessIDVariable) + " and " +
                         std::string(kAccessSecretVariable) + " to use a Cloudflare Access service token")};
  }
  const std::string empty_object = "{}";
  if (body == nullptr && method != "GET") body = &empty_object;

  const std::string unreachable =
      "could not reach " + BaseURL + (Origin.empty() ? "" : " (" + Origin + ")") + ": ";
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
  const auto now = std::chrono::steady_clock::now();
  if (!deadline_) deadline_ = now + TimeLimit;
  const bk::Error overdue(BaseURL + " did not finish answering within " + durationText(TimeLimit) +
                          "; giving up");
  if (now >= *deadline_) return {0, overdue};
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
      return {0, bk::Error::wrap(unreachable, bk::Error("the " + std::string(name) +
                                                        " header holds a line break or a NUL character"))};
    }
    request.headers.push_back({std::string(name), std::string(value)});
  }

  net::Response answer = HTTP.perform(request);
  const int answered = static_cast<int>(answer.status);
  if (answer.failure) {
    if (std::chrono::steady_clock::now() >= *deadline_) return {answered, overdue};
    if (answered == 0)
      return {0, bk::Error::wrap(unreachable, bk::Error(kUnreachable, std::move(*answer.failure)))};
    bk::Error cause(std::move(*answer.failure));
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
    if (tape && method == "GET") tape->answers.push_back({std::string(path), answer.body});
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

Reply Client::play(std::string_view method, std::string_view path, std::string* response) const {
  if (method != "GET")
    return {0, bk::Error("a saved copy can only be read: " + std::string(method) + " is not sent")};
  for (const Answer& a : tape->answers) {
    if (a.Path != path) continue;
    if (response != nullptr) *response = a.Body;
    return {200, ok()};
  }
  return {0, bk::Error(kNotOnTape, "the saved copy holds no answer for " + std::string(path))};
}

Status Client::each(std::string_view path, int page_size,
                    const std::function<Status(std::string_view page)>& page) {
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
    target += path.find('?') == std::string_view::npos ? '?' : '&';
    if (!cursor.empty()) target += "cursor=" + queryEscape(cursor) + "&";
    target += "limit=" + std::to_string(page_size);

    // One byte past what is left of the walk's allowance tells a page that would overrun it.
    const size_t left = kMaxWalkBytes - received;
    if (Reply reply = send("GET", target, nullptr, &raw, std::min(kMaxBodyBytes, left + 1)); !reply) {
      return reply.outcome;
    }
    if (raw.size() > left) {
      return bk::Error(BaseURL + " sent more than " + std::to_string(kMaxWalkBytes >> 20) + " MiB for " +
                       std::string(path) + "; giving up");
    }
    received += raw.size();

    PageCursor next;
    if (Status handled = page(raw, next); !handled) return handled;
    if (next.NextCursor.empty() || next.NextCursor == cursor) return ok();
    cursor = std::move(next.NextCursor);
    ++pages;
  }
  return bk::Error(std::string(path) + " returned more than " + std::to_string(kMaxPages) + " pages");
}

}  // namespace bk::api
