// A small URL parser for the two places that judge URLs: the server URL rules and the redirect
// test. It splits a text the way common URL libraries do (scheme, opaque part or authority, path,
// query, fragment), checks percent-escapes and the port, and keeps what those rules need.
#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::api {

struct URL {
  std::string scheme;  // as written (letter case kept), empty when there is none
  std::string opaque;  // the text after "scheme:" when no "/" follows it
  bool has_authority = false;
  bool has_user = false;     // an "@" in the authority, even with nothing before it
  std::string host;          // host and port exactly as written, IPv6 brackets kept
  std::string path;          // escapes decoded
  std::string raw_query;     // as written, without the "?"
  bool force_query = false;  // a "?" with nothing after it
  std::string fragment;      // escapes decoded, without the "#"

  // The host without its port and without IPv6 brackets.
  std::string hostname() const;
  // The port without leading zeros, or "80" / "443" for http / https without one.
  std::string port() const;
};

// Fails on control characters, a missing scheme before ":", bad percent-escapes, characters that
// cannot stand in a host, a port that is not all digits, an unclosed "[" and malformed user
// information.
Result<URL> parseURL(std::string_view text);

// True when both texts are URLs with a host and the same origin: scheme and host without regard
// to ASCII letter case, and port, a missing one counting as the scheme's default.
bool sameOrigin(std::string_view a, std::string_view b);

}  // namespace bk::api
