/*
 * Splits a URL by cutting pieces off one shrinking view: fragment, scheme, query, authority, and
 * what is left is the path. Each cut relies on the earlier ones, so the order matters. unescape
 * both checks and decodes, but the host is only checked and stays as written, and hostname() and
 * port() work it out again from that text on each call. sameOrigin parses both texts and compares
 * those derived values.
 */
#include "api/url.h"

#include <optional>

#include "text/ascii.h"

namespace bk::api {
namespace {

// Only kHost and kZone restrict which characters may appear; the other parts just need well-formed
// escapes.
enum class Part { kHost, kZone, kUser, kPath, kFragment };

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Call only after isHex: any other character falls through to the last line and gives a
// meaningless number.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Characters that may stand unescaped in a host name (and in an IPv6 zone).
bool hostChar(unsigned char c) {
  // Bytes from 0x80 up pass, so a host in UTF-8 is accepted. The parameter is unsigned because a
  // plain char could be negative and fail this comparison.
  if (c >= 0x80 || isAlnum(static_cast<char>(c))) return true;
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '[':
    case ']':
    case '<':
    case '>':
    case '"':
    case '-':
    case '_':
    case '.':
    case '~':
      return true;
    default:
      return false;
  }
}

// Checks the escapes of one part and returns it decoded, or nothing when it is malformed.
std::optional<std::string> unescape(std::string_view s, Part part) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '%') {
      // Two characters must follow the percent sign, so "%4" at the end is refused before s[i + 2]
      // is read.
      if (i + 2 >= s.size()) return std::nullopt;
      if (!isHex(s[i + 1]) || !isHex(s[i + 2])) return std::nullopt;
      // For "%3A" this is 3 << 4 | 10, which is 58, a colon.
      const auto value = static_cast<unsigned char>(hexValue(s[i + 1]) << 4 | hexValue(s[i + 2]));
      const bool percent = s.substr(i, 3) == "%25";
      // An escaped ASCII byte in a host name would hide a character the host may not hold.
      if (part == Part::kHost && value < 0x80 && !percent) return std::nullopt;
      // A zone is looser than a host: "%20" and escaped host characters pass, while "%2F" is
      // refused.
      if (part == Part::kZone && !percent && value != ' ' && !hostChar(value)) return std::nullopt;
      out.push_back(static_cast<char>(value));
      // The decoded byte is not looked at again, so "%2541" becomes "%41" and not "A".
      i += 3;
      continue;
    }
    if ((part == Part::kHost || part == Part::kZone) && !hostChar(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// "" or ":" followed only by digits.
bool validOptionalPort(std::string_view port) {
  // A lone ":" counts as a valid, empty port, so "h:" parses.
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Checks a host with its optional port and returns it as written.
std::optional<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // The colons inside an IPv6 address are no port separators, so the port is looked for only
    // after the last bracket.
    const size_t close = host.rfind(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!validOptionalPort(host.substr(close + 1))) return std::nullopt;
    const size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      // Each piece is checked under its own rule: "[fe80::1%25eth0]" splits into "[fe80::1",
      // "%25eth0" and "]". The decoded texts are dropped.
      if (!unescape(host.substr(0, zone), Part::kHost) ||
          !unescape(host.substr(zone, close - zone), Part::kZone) ||
          !unescape(host.substr(close), Part::kHost)) {
        return std::nullopt;
      }
      return std::string(host);
    }
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validOptionalPort(host.substr(colon))) return std::nullopt;
  }
  if (!unescape(host, Part::kHost)) return std::nullopt;
  return std::string(host);
}

// "@" is allowed because the caller splits at the last one, and "%" because the caller checks the
// escapes with unescape afterwards.
bool validUserinfo(std::string_view s) {
  for (char c : s) {
    if (isAlnum(c)) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

Error malformed(std::string_view what) { return Error("invalid URL: " + std::string(what)); }

}  // namespace

std::string URL::hostname() const {
  std::string_view h = host;
  const size_t colon = h.rfind(':');
  // In "[::1]" the last colon starts ":1]", which is no port, so the address stays whole and only
  // loses its brackets below.
  if (colon != std::string_view::npos && validOptionalPort(h.substr(colon))) h = h.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return std::string(h);
}

std::string URL::port() const {
  std::string_view h = host;
  const size_t colon = h.rfind(':');
  // "h:" has a colon but no digits and gets the default of its scheme, like "h".
  if (colon != std::string_view::npos && validOptionalPort(h.substr(colon)) && colon + 1 < h.size()) {
    std::string_view digits = h.substr(colon + 1);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return std::string(digits);
  }
  const std::string s = text::lowerAscii(scheme);
  if (s == "http") return "80";
  if (s == "https") return "443";
  return "";
}

bool sameOrigin(std::string_view a, std::string_view b) {
  Result<URL> x = parseURL(a), y = parseURL(b);
  if (!x || !y || x->hostname().empty() || y->hostname().empty()) return false;
  return text::lowerAscii(x->scheme) == text::lowerAscii(y->scheme) &&
         text::lowerAscii(x->hostname()) == text::lowerAscii(y->hostname()) && x->port() == y->port();
}

Result<URL> parseURL(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return malformed("control character");
  }
  URL url;

  std::string_view rest = text;
  // The fragment goes first, as it may itself hold "?", ":" or "/" that must not steer the later
  // cuts.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    auto fragment = unescape(rest.substr(hash + 1), Part::kFragment);
    if (!fragment) return malformed("bad escape in fragment");
    url.fragment = std::move(*fragment);
    rest = rest.substr(0, hash);
  }

  // Scheme: a letter, then letters, digits, "+", "-" or ".", ended by ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A text starting with a digit or sign has no scheme; "1a:b" is then refused below for its
      // colon.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return malformed("missing scheme");
      url.scheme = std::string(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    // Ends the scan at the first character that cannot belong to a scheme. After a colon it must
    // stop too, because rest has been shortened and i no longer fits it.
    break;
  }

  if (rest.ends_with('?') && rest.find('?') == rest.size() - 1) {
    url.force_query = true;
    rest.remove_suffix(1);
  } else if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) {
      // The rest is kept unchecked and host and path stay empty: "localhost:8080" has the scheme
      // "localhost" and the opaque part "8080".
      url.opaque = std::string(rest);
      return url;
    }
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return malformed("colon in first path segment");
    }
  }

  if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    url.has_authority = true;
    // The last "@" divides, so in "a@b@h" the host is "h".
    const size_t at = authority.rfind('@');
    auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
    if (!host) return malformed("bad host");
    url.host = std::move(*host);
    if (at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      if (!validUserinfo(userinfo) || !unescape(userinfo, Part::kUser))
        return malformed("bad user information");
      // Just the presence of user information is recorded; its text is not stored in the URL.
      url.has_user = true;
    }
  }

  auto path = unescape(rest, Part::kPath);
  if (!path) return malformed("bad escape in path");
  url.path = std::move(*path);
  return url;
}

}  // namespace bk::api
