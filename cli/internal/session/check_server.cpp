#include "session/check_server.h"

#include <cstdlib>

#include "api/url.h"
#include "build_config.h"
#include "sys/environment.h"
#include "text/ascii.h"
#include "text/quote.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace bk::session {

const ErrorId kPlainHTTPRefused{"plain http refused"};

namespace {

// Simple Unicode lower-casing; bytes that are not UTF-8 stay as they are.
std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const text::Rune r = text::decodeRune(s);
    if (r.valid) {
      text::appendRune(out, text::simpleLower(r.value));
    } else {
      out += s.front();
    }
    s.remove_prefix(r.size);
  }
  return out;
}

}  // namespace

Result<std::string> checkServer(std::string_view url, PlainHttp plainHttp) {
  Result<api::URL> parsed = api::parseURL(url);
  if (!parsed || parsed->host.empty() || parsed->hostname().empty() || !parsed->opaque.empty()) {
    return Error(text::quote(url) + " is not a server URL: use something like https://" +
                 build::kExampleHost);
  }
  const api::URL& u = *parsed;
  if (u.has_user || !u.raw_query.empty() || u.force_query || !u.fragment.empty() ||
      (!u.path.empty() && u.path != "/")) {
    return Error(std::string("the server URL must be only a scheme and host, like https://") +
                 build::kExampleHost);
  }
  const std::string scheme = text::lowerAscii(u.scheme);
  if (scheme == "http") {
    const std::string name = lower(u.hostname());
    const bool local = name == "localhost" || name == "127.0.0.1" || name == "::1";
    if (!local && plainHttp != PlainHttp::allow)
      return Error(kPlainHTTPRefused, "plain http:// is only allowed for localhost");
  } else if (scheme != "https") {
    return Error("the server URL must start with https://");
  }
  return scheme + "://" + lower(u.host);
}

std::string requestedServerOrigin(std::string_view given, std::string_view verb) {
  if (!given.empty()) return "given with --server";
  if (!sys::environmentValue("BRINDLEKEEP_SERVER").empty()) return "from BRINDLEKEEP_SERVER";
  return "the built-in default; set BRINDLEKEEP_SERVER or pass --server to " + std::string(verb) + " another";
}

std::string requestedServer(std::string_view given, std::string_view fallback) {
  if (!given.empty()) return std::string(given);
  const std::string env = sys::environmentValue("BRINDLEKEEP_SERVER");
  return env.empty() ? std::string(fallback) : env;
}

}  // namespace bk::session
