#include "net/client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "sys/win32_system_library.h"
#include "sys/win32_text.h"

namespace bk::net {
namespace {

// WinHTTP is not among the DLLs Windows always takes from System32: it is loaded from there on
// first use instead of being imported (win32_system_library.h).
namespace system32 {
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpAddRequestHeaders, FALSE)
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpCloseHandle, FALSE)
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpConnect, nullptr)
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpCrackUrl, FALSE)
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpOpen, nullptr)
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpOpenRequest, nullptr)
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpQueryDataAvailable, FALSE)
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpQueryHeaders, FALSE)
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpReadData, FALSE)
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpReceiveResponse, FALSE)
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpSendRequest, FALSE)
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpSetOption, FALSE)
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpSetStatusCallback, WINHTTP_INVALID_STATUS_CALLBACK)
BK_SYSTEM32_FUNCTION(L"winhttp.dll", WinHttpSetTimeouts, FALSE)
}  // namespace system32

using namespace std::literals;
using Clock = std::chrono::steady_clock;

struct Closer {
  void operator()(HINTERNET handle) const { system32::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, Closer>;

// Where a URL points, in the pieces WinHTTP takes.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  bool secure = false;
  std::wstring object;  // the path and query
};

std::optional<std::string> crack(const std::string& url, Target& target) {
  const std::wstring wide = sys::toWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!system32::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    if (GetLastError() == ERROR_WINHTTP_UNRECOGNIZED_SCHEME) return "only http and https URLs are supported";
    return "not a valid URL: " + url;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return "only http and https URLs are supported";
  }
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (target.object.empty()) target.object = L"/";
  target.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  return std::nullopt;
}

// The headers as WinHTTP reads them, "Name: value" lines; nothing when one would break a line.
std::optional<std::wstring> headerLines(const std::vector<Header>& headers) {
  std::wstring lines;
  for (const Header& header : headers) {
    const auto breaks = [](const std::string& text) { return text.find_first_of("\r\n\0"sv) != text.npos; };
    if (breaks(header.name) || breaks(header.value)) return std::nullopt;
    lines += sys::toWide(header.name) + L": " + sys::toWide(header.value) + L"\r\n";
  }
  return lines;
}

// Bounds every wait of the next step by what is left of the exchange's time; false once none is.
bool limitWaits(HINTERNET request, Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  const int ms = static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
  system32::WinHttpSetTimeouts(request, ms, ms, ms, ms);
  DWORD headers = static_cast<DWORD>(ms);
  system32::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers, sizeof headers);
  return true;
}

// A certificate WinHTTP refuses mostly fails the request with ERROR_WINHTTP_SECURE_FAILURE alone;
// what was wrong with it comes only in this notification.
void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD length) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context != 0 && length >= sizeof(DWORD)) {
    *reinterpret_cast<DWORD*>(context) = *static_cast<DWORD*>(information);
  }
}

std::string timedOut(std::chrono::milliseconds limit) {
  return "timed out after " + std::to_string(limit.count()) + " milliseconds";
}

// The certificate errors WinHTTP may report directly, as the notification's flags.
constexpr struct {
  DWORD error, flag;
} kCertificateErrors[] = {
    {ERROR_WINHTTP_SECURE_INVALID_CA, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT},
};

std::string certificateProblem(DWORD flags, const std::string& host) {
  const std::string refused = "the server's certificate was not accepted: ";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) {
    return refused +
           "it was not issued by a trusted certificate authority (to trust a private certificate authority, "
           "add it to the Windows certificate store)";
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID)
    return refused + "it is not for host '" + host + "'";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID)
    return refused + "it has expired or is not yet valid";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return refused + "it has been revoked";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) {
    return refused + "whether it has been revoked could not be checked";
  }
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE) return refused + "it is not meant for a server";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) return refused + "it is not valid";
  return "could not set up a secure connection to " + host;
}

// Windows' own words for an error, from WinHTTP's messages or the system's.
std::string systemText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                          FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      GetModuleHandleW(L"winhttp.dll"), error, 0,
                                      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = length > 0 ? sys::toUtf8({text, length}) : "";
  LocalFree(text);
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return (out.empty() ? "WinHTTP failed" : out) + " (error " + std::to_string(error) + ")";
}

struct Exchange {
  const Request& request;
  Response& response;
  std::string host;  // for messages
  INTERNET_PORT port;
  std::chrono::milliseconds limit;
  DWORD certificateFlags = 0;
  bool sendReturned = false;  // WinHttpSendRequest succeeded: the whole request went out

  Fault faultOf(DWORD error) const {
    switch (error) {
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return Fault::kNoName;
      case ERROR_WINHTTP_CANNOT_CONNECT:
        return Fault::kNoConnection;
      case ERROR_WINHTTP_TIMEOUT:
        return Fault::kTimedOut;
      case ERROR_WINHTTP_CONNECTION_ERROR:
      case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      case WSAECONNRESET:  // wine passes the socket's own errors on
      case WSAECONNABORTED:
        return sendReturned ? Fault::kReading : Fault::kSending;
      case ERROR_WINHTTP_SECURE_FAILURE:
      case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        return Fault::kSecurity;
    }
    for (const auto& [code, flag] : kCertificateErrors) {
      if (error == code) return Fault::kSecurity;
    }
    return Fault::kOther;
  }

  std::string describe(DWORD error) const {
    switch (error) {
      case ERROR_WINHTTP_CANNOT_CONNECT:
        return "could not connect to " + host + " port " + std::to_string(port);
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return "could not resolve host: " + host;
      case ERROR_WINHTTP_TIMEOUT:
        return timedOut(limit);
      case ERROR_WINHTTP_CONNECTION_ERROR:
        return "the connection to " + host + " was lost";
      case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        return "the answer from " + host + " was not valid HTTP";
      case ERROR_WINHTTP_SECURE_FAILURE:
      case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        return certificateProblem(certificateFlags, host);
    }
    for (const auto& [code, flag] : kCertificateErrors) {
      if (error == code) return certificateProblem(certificateFlags | flag, host);
    }
    return systemText(error);
  }

  void fail(DWORD error) {
    response.failure = describe(error);
    response.fault = faultOf(error);
    // A connection that broke during WinHttpSendRequest may have carried some of the request.
    response.sent = sendReturned || response.fault == Fault::kSending;
  }

  void expire() {
    response.failure = timedOut(limit);
    response.fault = Fault::kTimedOut;
    response.sent = sendReturned;
  }

  void cancel() {
    response.failure = "the request was cancelled";
    response.cancelled = true;
    response.fault = Fault::kOther;
    response.sent = sendReturned;
  }

  // The answer's body, as much of it as the request allows.
  void readBody(HINTERNET handle, Clock::time_point deadline) {
    std::string& body = response.body;
    DWORD announced = 0, size = sizeof announced;
    const bool known = system32::WinHttpQueryHeaders(
        handle, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
        &announced, &size, WINHTTP_NO_HEADER_INDEX);
    // A connection closed before the announced length is an answer cut short, not a short answer.
    const auto ended = [&] {
      if (known && body.size() < announced) {
        response.failure = "the answer from " + host + " ended after " + std::to_string(body.size()) +
                           " of " + std::to_string(announced) + " bytes";
        response.fault = Fault::kReading;
        response.sent = true;
      }
    };
    if (known) {
      // The slack is the JSON parser's padding, which would otherwise cost one more copy.
      constexpr std::size_t kSlack = 64;
      body.reserve(std::min<std::size_t>(announced, request.maxBody) + kSlack);
    }
    for (;;) {
      if (request.stop.stop_requested()) return cancel();
      if (!limitWaits(handle, deadline)) return expire();
      DWORD available = 0;
      if (!system32::WinHttpQueryDataAvailable(handle, &available)) return fail(GetLastError());
      if (available == 0) return ended();
      // One byte past the cap is enough to know the body goes on.
      const std::size_t room = request.maxBody - body.size();
      const std::size_t want = available > room ? room + 1 : available;
      const std::size_t before = body.size();
      body.resize(before + want);
      DWORD got = 0;
      const bool read =
          system32::WinHttpReadData(handle, body.data() + before, static_cast<DWORD>(want), &got);
      body.resize(before + got);
      if (!read) return fail(GetLastError());
      if (body.size() > request.maxBody) {
        // Past the cap: keep what fits and stop reading; the exchange still counts as answered.
        body.resize(request.maxBody);
        response.cut = true;
        return;
      }
      if (got == 0) return ended();
    }
  }
};

std::optional<std::wstring> queryText(HINTERNET request, DWORD query) {
  DWORD size = 0;
  system32::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                                WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!system32::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                                     WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  text.resize(size / sizeof(wchar_t));
  return text;
}

// Redirects come back as answers; the headers go on the request as they are.
bool prepare(HINTERNET request, const std::wstring& headers) {
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  return system32::WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never) &&
         system32::WinHttpSetStatusCallback(request, onStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0) !=
             WINHTTP_INVALID_STATUS_CALLBACK &&
         (headers.empty() ||
          system32::WinHttpAddRequestHeaders(request, headers.c_str(), DWORD(-1), WINHTTP_ADDREQ_FLAG_ADD));
}

// How a session finds its proxy.
enum class ProxyLookup {
  kSystem,      // the system's settings, discovery (WPAD) included
  kConfigured,  // only a proxy configured on the machine (netsh winhttp), never a discovered one
  kNone,
};

// A discovered proxy is named by whoever answers the discovery on the local network: a plain-http
// request that carries a bearer goes to none but a configured one.
ProxyLookup proxyLookup(const Request& request, const Target& target) {
  if (request.proxy == Proxy::kNone) return ProxyLookup::kNone;
  if (target.secure) return ProxyLookup::kSystem;
  const bool bearer = std::any_of(request.headers.begin(), request.headers.end(), [](const Header& h) {
    return h.name.size() == 13 && _strnicmp(h.name.c_str(), "Authorization", 13) == 0;
  });
  return bearer ? ProxyLookup::kConfigured : ProxyLookup::kSystem;
}

// TLS 1.2 at least; TLS 1.3 too where the system has it.
void limitProtocols(HINTERNET session) {
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!system32::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    system32::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
}

Internet openSession(ProxyLookup lookup) {
  Internet session;
  if (lookup == ProxyLookup::kNone) {
    session.reset(system32::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0));
  } else {
    // Automatic proxy settings need Windows 8.1; before it, the ones set with netsh winhttp.
    if (lookup == ProxyLookup::kSystem) {
      session.reset(system32::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                          WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session) {
      session.reset(system32::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                          WINHTTP_NO_PROXY_BYPASS, 0));
    }
  }
  if (session) limitProtocols(session.get());
  return session;
}

// A session's connections are its own: a change sent through a session of its own goes out on a
// new connection, which WinHTTP never resends on after a kept one turns out dead.
struct OneOff {
  Internet session;
  Internet connection;
};

}  // namespace

// One session per proxy lookup; WinHTTP keeps each session's connections open between requests.
struct Client::Handle {
  Internet sessions[3];  // indexed by ProxyLookup
  Internet connection;
  ProxyLookup connectionProxy = ProxyLookup::kSystem;
  std::wstring connectionHost;
  INTERNET_PORT connectionPort = 0;

  HINTERNET session(ProxyLookup lookup) {
    Internet& session = sessions[static_cast<int>(lookup)];
    if (!session) session = openSession(lookup);
    return session.get();
  }

  HINTERNET connect(ProxyLookup proxy, const Target& target) {
    if (connection && connectionProxy == proxy && connectionHost == target.host &&
        connectionPort == target.port) {
      return connection.get();
    }
    connection.reset();
    HINTERNET open = session(proxy);
    if (open == nullptr) return nullptr;
    connection.reset(system32::WinHttpConnect(open, target.host.c_str(), target.port, 0));
    connectionProxy = proxy;
    connectionHost = target.host;
    connectionPort = target.port;
    return connection.get();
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
  const std::chrono::milliseconds limit = request.timeout.value_or(timeout);
  const Clock::time_point deadline = Clock::now() + limit;
  Target target;
  if (auto wrong = crack(request.url, target)) {
    response.failure = std::move(wrong);
    return response;
  }
  const std::optional<std::wstring> headers = headerLines(request.headers);
  if (!headers) {
    response.failure = "a header name or value holds a line break or a NUL character";
    return response;
  }
  if (request.body != nullptr && request.body->size() > MAXDWORD) {
    response.failure = "the request body is too large";
    return response;
  }
  Exchange exchange{request, response, sys::toUtf8(target.host), target.port, limit};
  if (request.stop.stop_requested()) {
    exchange.cancel();
    return response;
  }

  if (!handle_) handle_ = std::make_unique<Handle>();
  const bool change = request.method != "GET" && request.method != "HEAD";
  const ProxyLookup lookup = proxyLookup(request, target);
  OneOff oneOff;
  if (change) {
    oneOff.session = openSession(lookup);
    if (oneOff.session)
      oneOff.connection.reset(
          system32::WinHttpConnect(oneOff.session.get(), target.host.c_str(), target.port, 0));
  }
  HINTERNET connection = change ? oneOff.connection.get() : handle_->connect(lookup, target);
  if (connection == nullptr) {
    exchange.fail(GetLastError());
    return response;
  }
  const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                      (target.secure ? WINHTTP_FLAG_SECURE : 0);
  const Internet handle(system32::WinHttpOpenRequest(connection, sys::toWide(request.method).c_str(),
                                                     target.object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                     WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!handle || !prepare(handle.get(), *headers)) {
    exchange.fail(GetLastError());
    return response;
  }
  if (!limitWaits(handle.get(), deadline)) {
    exchange.expire();
    return response;
  }
  void* body = request.body != nullptr ? const_cast<char*>(request.body->data()) : WINHTTP_NO_REQUEST_DATA;
  const DWORD length = request.body != nullptr ? static_cast<DWORD>(request.body->size()) : 0;
  if (!system32::WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, length, length,
                                    reinterpret_cast<DWORD_PTR>(&exchange.certificateFlags))) {
    exchange.fail(GetLastError());
    return response;
  }
  exchange.sendReturned = true;
  response.sent = true;
  if (request.stop.stop_requested()) {
    exchange.cancel();
    return response;
  }
  if (!limitWaits(handle.get(), deadline)) {
    exchange.expire();
    return response;
  }
  if (!system32::WinHttpReceiveResponse(handle.get(), nullptr)) {
    exchange.fail(GetLastError());
    return response;
  }

  DWORD status = 0, size = sizeof status;
  if (!system32::WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                     WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    exchange.fail(GetLastError());
    return response;
  }
  // A connection closed before any answer can come back as a bodiless "HTTP/0.9" 200 (wine
  // does so); no server of ours speaks it, so it is the lost answer it stands for.
  const std::optional<std::wstring> version = queryText(handle.get(), WINHTTP_QUERY_VERSION);
  if (!version || !version->starts_with(L"HTTP/1.")) {
    response.failure = "the connection to " + exchange.host + " closed before an answer";
    response.fault = Fault::kReading;
    response.sent = true;
    return response;
  }
  response.status = static_cast<long>(status);
  if (status >= 300 && status <= 399) {
    if (auto location = queryText(handle.get(), WINHTTP_QUERY_LOCATION))
      response.location = sys::toUtf8(*location);
  }
  if (status == 429 || status == 503) {
    if (auto after = queryText(handle.get(), WINHTTP_QUERY_RETRY_AFTER))
      response.retryAfter = sys::toUtf8(*after);
  }
  if (request.bodyOf == BodyOf::kStatus200 && status != 200) return response;
  exchange.readBody(handle.get(), deadline);
  return response;
}

}  // namespace bk::net
