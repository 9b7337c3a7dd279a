/*
 * Runs the WinHTTP client against a small loopback HTTP server and checks both ends: the request
 * as it came off the socket, and the Response that perform returned. A test writes the raw answer,
 * starts a server on a port the system picks and points a Request at its url(). The server
 * accepts, parses and answers on its own thread, sharing its state with the test under one mutex
 * and condition variable. A server serves one connection, so two exchanges need two servers.
 * Winsock has to be started before a server is constructed, which the fixture does for the suite.
 */
#include "net/client.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace bk::net {
namespace {

using namespace std::chrono_literals;

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts keep tolower defined for bytes above 127.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A request as it reached the server.
struct Received {
  std::string method, target, body;
  std::vector<std::pair<std::string, std::string>> headers;

  // Gives all matches in order of arrival, so comparing with a one-element list also proves that
  // the header came once, and an empty header, {""}, differs from a missing one, {}.
  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [key, value] : headers) {
      if (sameName(key, name)) found.push_back(value);
    }
    return found;
  }
};

// Parses what arrived on a connection once the head and the body it announces are all there.
std::optional<Received> parse(const std::string& bytes) {
  // Without the blank line the head is still incomplete; the empty result makes serve() receive
  // more and parse again from the start.
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return std::nullopt;
  Received r;
  std::size_t at = bytes.find("\r\n");
  const std::string line = bytes.substr(0, at);
  // In "GET /api/ping HTTP/1.1" the first space is at 3 and the last at 13, so the target is the
  // 13 - 3 - 1 = 9 characters between them.
  const std::size_t space = line.find(' ');
  r.method = line.substr(0, space);
  r.target = line.substr(space + 1, line.rfind(' ') - space - 1);
  std::size_t length = 0;
  // Here at is the line break before the next header. The last header's own break is the start of
  // the blank line, so at reaches end and the loop stops; a head without headers skips it.
  while (at < end) {
    const std::size_t next = bytes.find("\r\n", at + 2);
    const std::string header = bytes.substr(at + 2, next - at - 2);
    const std::size_t colon = header.find(':');
    std::string value = header.substr(colon + 1);
    // An empty value survives both trims: the first erase gets npos as its count, and in the
    // second npos + 1 wraps to 0.
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    r.headers.emplace_back(header.substr(0, colon), value);
    if (sameName(r.headers.back().first, "Content-Length")) length = std::stoul(value);
    at = next;
  }
  // The 4 is the blank line's "\r\n\r\n". With end at 100 and a 27-byte body, 131 bytes must have
  // arrived; without Content-Length the body counts as empty.
  if (bytes.size() < end + 4 + length) return std::nullopt;
  r.body = bytes.substr(end + 4, length);
  return r;
}

// An HTTP server on 127.0.0.1 for one exchange: it takes one connection, reads one request, writes
// the answer it was given (or, when it has none, nothing until it is destroyed) and hangs up.
class OneShotServer {
 public:
  explicit OneShotServer(std::optional<std::string> answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    // The port is still 0 here, so the system picks a free one; getsockname below reads back
    // which.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener_, 4);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started after listen and after port_ is set, so a client can connect as soon as the
    // constructor returns, even before the thread reaches accept.
    thread_ = std::thread([this] { serve(); });
  }

  ~OneShotServer() {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    changed_.notify_all();
    // The join comes before the listener is closed because serve() may still be polling it.
    thread_.join();
    closesocket(listener_);
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  // What arrived, once the server has read it (or given up).
  std::optional<Received> received() {
    std::unique_lock lock(mu_);
    // Blocks until a connection has been read, so call it after the request was made. A connection
    // that ended before a whole request also sets read_, and the result is then empty.
    changed_.wait(lock, [this] { return read_ || closing_; });
    return received_;
  }

 private:
  void serve() {
    SOCKET connection = INVALID_SOCKET;
    // Waits in steps of 50 ms instead of blocking in accept, so the thread notices closing_ and
    // can be joined even when no client ever connects, as in the stop test.
    while (connection == INVALID_SOCKET && !closed()) {
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(listener_, &ready);
      timeval wait{0, 50'000};
      if (select(0, &ready, nullptr, nullptr, &wait) == 1) connection = accept(listener_, nullptr, nullptr);
    }
    if (connection == INVALID_SOCKET) return;
    std::string bytes;
    std::optional<Received> request;
    char buffer[4096];
    while (!request) {
      const int got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      bytes.append(buffer, got);
      request = parse(bytes);
    }
    std::unique_lock lock(mu_);
    received_ = std::move(request);
    read_ = true;
    changed_.notify_all();
    if (answer_) {
      // Sending can block, so the lock is released first to let received() go on meanwhile.
      // answer_ is const and needs no lock.
      lock.unlock();
      // send may take just part of what it is offered; the loop goes on from the first unsent
      // byte.
      for (std::size_t sent = 0; sent < answer_->size();) {
        const int n = send(connection, answer_->data() + sent, static_cast<int>(answer_->size() - sent), 0);
        if (n <= 0) break;
        sent += n;
      }
      // Ends the stream after the queued bytes. For an answer with neither Content-Length nor
      // chunks this is what marks the end of the body.
      shutdown(connection, SD_SEND);
    } else {
      // Holds the connection open without a word, so the client runs into its time limit rather
      // than a lost connection. The wait releases the mutex, which lets received() and the
      // destructor in.
      changed_.wait(lock, [this] { return closing_; });
    }
    closesocket(connection);
  }

  bool closed() {
    // The mutex is not recursive: do not call this with mu_ held.
    std::lock_guard lock(mu_);
    return closing_;
  }

  const std::optional<std::string> answer_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable changed_;
  bool read_ = false, closing_ = false;
  std::optional<Received> received_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int refusingPort() {
  // Binds to a port the system picks, notes its number and closes the socket without ever calling
  // listen.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  closesocket(s);
  return ntohs(address.sin_port);
}

// Extra headers must each end in "\r\n", since the blank line follows them directly. A body of
// "hello" gets Content-Length 5.
std::string answer(std::string_view statusLine, std::string_view body, std::string_view headers = "") {
  return "HTTP/1.1 " + std::string(statusLine) + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + std::string(headers) + "\r\n" + std::string(body);
}

// Winsock serves the test's server; the client under test needs none of it.
class WinHttpClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  static void TearDownTestSuite() { WSACleanup(); }
};

// The GET goes through the connection the client keeps, the other methods through a session opened
// for that one request, so both paths are covered. The escaped %2F has to arrive unchanged.
TEST_F(WinHttpClient, SendsMethodPathHeadersAndBodyAsGiven) {
  // In the raw string \n is a backslash and an n, a JSON escape, not a line break.
  const std::string json = R"({"name":"db","note":"a\nb"})";
  const struct {
    std::string_view method;
    std::string path;
    const std::string* body;
  } cases[] = {
      {"GET", "/api/ping", nullptr},
      {"POST", "/api/items?cursor=a%2Fb&limit=2", &json},
      {"PATCH", "/api/items/7", &json},
      {"DELETE", "/api/items/7", &json},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    OneShotServer server(answer("200 OK", "hello"));
    Request request;
    request.method = c.method;
    request.url = server.url(c.path);
    request.headers = {
        {"User-Agent", "brindlekeep/1.2 (test)"}, {"Authorization", "Bearer t0k3n"}, {"X-Empty", ""}};
    if (c.body != nullptr) request.headers.push_back({"Content-Type", "application/json"});
    request.body = c.body;
    request.maxBody = 100;
    Client http;
    const Response r = http.perform(request);
    EXPECT_EQ(r.failure, std::nullopt);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");

    const std::optional<Received> got = server.received();
    // Fatal on failure, because the lines below dereference got.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->method, c.method);
    EXPECT_EQ(got->target, c.path);
    EXPECT_EQ(got->values("User-Agent"), std::vector<std::string>{"brindlekeep/1.2 (test)"});
    EXPECT_EQ(got->values("Authorization"), std::vector<std::string>{"Bearer t0k3n"});
    EXPECT_EQ(got->values("X-Empty"), std::vector<std::string>{""});
    EXPECT_EQ(got->body, c.body != nullptr ? *c.body : "");
    if (c.body != nullptr) {
      EXPECT_EQ(got->values("Content-Length"), std::vector<std::string>{std::to_string(c.body->size())});
      EXPECT_EQ(got->values("Content-Type"), std::vector<std::string>{"application/json"});
    }
  }
}

// With a cap of 4 and ten bytes available, the client asks for 5, sees the body go past the cap,
// trims it to 4 and sets cut. With a cap of 10 it reads all ten, finds nothing more and leaves cut
// false. The skipped 404 body returns before any body read, so it is empty but not cut.
TEST_F(WinHttpClient, ReadsTheAnswerAsTheRequestAllows) {
  std::string large(200'000, '\0');
  // The repeating alphabet makes most lost or misplaced pieces show up as a difference, where a
  // single repeated letter would show a wrong length at best.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  const struct {
    const char* what;
    std::string answer;
    std::size_t maxBody;
    BodyOf bodyOf;
    long status;
    std::string body;
    bool cut;
    std::string location;
  } cases[] = {
      {"whole body", answer("200 OK", "hello"), 100, BodyOf::kAnyAnswer, 200, "hello", false, ""},
      {"redirect, not followed", answer("302 Found", "moved", "Location: http://127.0.0.1:1/elsewhere\r\n"),
       100, BodyOf::kAnyAnswer, 302, "moved", false, "http://127.0.0.1:1/elsewhere"},
      {"body past the cap", answer("200 OK", "0123456789"), 4, BodyOf::kAnyAnswer, 200, "0123", true, ""},
      {"body exactly at the cap", answer("200 OK", "0123456789"), 10, BodyOf::kAnyAnswer, 200, "0123456789",
       false, ""},
      {"large body over many reads", answer("200 OK", large), 1 << 20, BodyOf::kAnyAnswer, 200, large, false,
       ""},
      {"large body cut", answer("200 OK", large), 150'000, BodyOf::kAnyAnswer, 200, large.substr(0, 150'000),
       true, ""},
      {"chunked body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n", 100,
       BodyOf::kAnyAnswer, 200, "abcdefg", false, ""},
      {"body until the server hangs up", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end", 100,
       BodyOf::kAnyAnswer, 200, "to the end", false, ""},
      {"200 body when only 200 is read", answer("200 OK", "{}"), 100, BodyOf::kStatus200, 200, "{}", false,
       ""},
      {"other body skipped", answer("404 Not Found", "no such file"), 100, BodyOf::kStatus200, 404, "", false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OneShotServer server(c.answer);
    // perform takes over this buffer and clears it; old bytes left in it would show up in the
    // body.
    std::string reused = "bytes of an earlier page";
    Request request;
    request.url = server.url("/downloads/file");
    request.maxBody = c.maxBody;
    request.bodyOf = c.bodyOf;
    request.reuse = &reused;
    Client http;
    const Response r = http.perform(request);
    EXPECT_EQ(r.failure, std::nullopt);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body.size(), c.body.size());
    // EXPECT_EQ would print both bodies on a mismatch, up to 200,000 characters each; the size
    // check above already gives a short hint.
    EXPECT_TRUE(r.body == c.body);
    EXPECT_EQ(r.cut, c.cut);
    EXPECT_EQ(r.location, c.location);
  }
}

// The two servers differ in port alone, so the client has to drop its kept connection when the
// port changes, or the second request would not reach the second server.
TEST_F(WinHttpClient, OneClientFollowsTheURLFromRequestToRequest) {
  OneShotServer first(answer("200 OK", "first")), second(answer("200 OK", "second"));
  Client http;
  for (auto [server, body] : {std::pair{&first, "first"}, std::pair{&second, "second"}}) {
    Request request;
    request.url = server->url("/api/ping");
    request.maxBody = 100;
    const Response r = http.perform(request);
    EXPECT_EQ(r.failure, std::nullopt);
    EXPECT_EQ(r.body, body);
  }
}

TEST_F(WinHttpClient, FailsWithWhatWentWrong) {
  // One silent server is enough for two cases: the forged header is refused before the client
  // connects, so just the timeout case uses up its connection.
  OneShotServer silent(std::nullopt);
  const int refusing = refusingPort();
  const struct {
    const char* what;
    std::string url;
    std::vector<Header> headers;
    std::chrono::milliseconds timeout;
    std::string failure;
  } cases[] = {
      {"no answer in time", silent.url("/api/ping"), {}, 300ms, "timed out after 300 milliseconds"},
      // Windows tries a refused port again for a while before giving up.
      {"connection refused",
       "http://127.0.0.1:" + std::to_string(refusing) + "/api/ping",
       {},
       20s,
       "could not connect to 127.0.0.1 port " + std::to_string(refusing)},
      {"another scheme", "ftp://127.0.0.1/file", {}, 20s, "only http and https URLs are supported"},
      {"a header that would break the request",
       silent.url("/"),
       {{"X-Note", "a\r\nX-Forged: 1"}},
       20s,
       "a header name or value holds a line break or a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Request request;
    request.url = c.url;
    request.headers = c.headers;
    request.timeout = c.timeout;
    // The client's own limit is 60 s, so the message naming 300 milliseconds shows that the
    // request's timeout takes precedence.
    Client http(60s);
    const Response r = http.perform(request);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.cancelled);
  }
}

TEST_F(WinHttpClient, AStopRequestEndsTheExchange) {
  OneShotServer server(answer("200 OK", "hello"));
  std::stop_source stop;
  // Stopped before perform starts, so the client returns at its first stop check, before it opens
  // a session, and status keeps its initial 0.
  stop.request_stop();
  Request request;
  request.url = server.url("/api/ping");
  request.maxBody = 100;
  request.stop = stop.get_token();
  Client http;
  const Response r = http.perform(request);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.failure, "the request was cancelled");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace bk::net
