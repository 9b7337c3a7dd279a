/*
 * Relays HTTP/1.1 messages between loopback clients and an upstream port, spoiling the requests
 * its plan selects. start opens the listener and an accepting thread, which gives each client a
 * worker running serve. serve reads one request at a time, decides whether it is to be spoiled and
 * hands it to pass, whose false result ends the connection. The client list is shared under
 * mutex_, and the counters and the stop flag are atomic. The destructor wakes and joins all the
 * threads.
 */
#include "e2e/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace bk::e2e {
namespace {

// send may take only part of the data, so the rest is offered again until none is left.
// MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would end
// the test process.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The length a message's headers announce, or 0.
size_t contentLength(const std::string& head) {
  std::string lower;
  for (char c : head) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  const size_t at = lower.find("\r\ncontent-length:");
  // Lowering keeps every offset, so the position found in the copy is valid in the original. 17 is
  // the length of the searched text, line break included, and strtoul skips the blank after the
  // colon.
  return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

// One whole message (headers and the body they announce) from `fd`, or nothing when it closed.
// `bodiless` says the body is empty whatever the headers announce (the answer to a HEAD).
std::optional<std::string> readMessage(int fd, std::string& buffered, bool bodiless = false) {
  for (;;) {
    if (const size_t end = buffered.find("\r\n\r\n"); end != std::string::npos) {
      // The header part keeps its last line break. With the blank line found at 100 and a length
      // of 20, the message is 124 bytes, and reading goes on until that many are buffered.
      const size_t total = end + 4 + (bodiless ? 0 : contentLength(buffered.substr(0, end + 2)));
      if (buffered.size() >= total) {
        std::string message = buffered.substr(0, total);
        // Bytes beyond this message stay in the caller's buffer as the start of the next one.
        buffered.erase(0, total);
        return message;
      }
    }
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buffered.append(chunk, static_cast<size_t>(n));
  }
}

// Lingering for zero seconds makes the later close send a reset instead of an orderly end. Nothing
// is sent here; serve does the closing.
void reset(int fd) {
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

// The caller owns the descriptor returned; -1 means there is none to close.
int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

FaultProxy::FaultProxy(int upstreamPort, Plan plan) : upstreamPort_(upstreamPort), plan_(std::move(plan)) {}

FaultProxy::~FaultProxy() {
  // The order matters. Shutting the listener down wakes accept4, and once the acceptor is joined
  // no client or worker can be added. Shutting the clients down then wakes workers waiting to read
  // from them. The workers are joined without the lock, because each takes it to remove its
  // client.
  stopping_ = true;
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : workers_) t.join();
  if (listener_ >= 0) ::close(listener_);
}

bool FaultProxy::start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is left at zero, so the system picks a free one and getsockname tells which. port_ is
  // set before the thread starts.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return false;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0 || stopping_) {
        if (client >= 0) ::close(client);
        return;
      }
      // The client is listed before its worker exists, so serve always finds it there when it
      // ends.
      std::lock_guard lock(mutex_);
      clients_.push_back(client);
      workers_.emplace_back([this, client] { serve(client); });
    }
  });
  return true;
}

void FaultProxy::serve(int client) {
  int upstream = -1;
  std::string buffered;
  while (!stopping_) {
    std::optional<std::string> request = readMessage(client, buffered);
    if (!request) break;
    const size_t space = request->find(' ');
    const std::string method = request->substr(0, space);
    // In "GET /api/x HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters from 4.
    const std::string path = request->substr(space + 1, request->find(' ', space + 1) - space - 1);
    Fault fault = Fault::kNone;
    // matched_ counts across all connections, so a retry on a new one is the next occurrence. With
    // occurrence 2 the first match passes, the second is spoiled and the third passes. With 0 each
    // match is spoiled and nothing is counted.
    if (plan_.fault != Fault::kNone && method == plan_.method && path.starts_with(plan_.pathPrefix) &&
        (plan_.occurrence == 0 || ++matched_ == plan_.occurrence)) {
      fault = plan_.fault;
      ++spoiled_;
    }
    if (!pass(client, upstream, *request, fault)) break;
  }
  if (upstream >= 0) ::close(upstream);
  // Closing is what sends a reset (with SO_LINGER at zero) or the end of the stream.
  std::lock_guard lock(mutex_);
  // Removed and closed under one lock, so the destructor cannot shut down a number that has been
  // closed and given to another socket.
  clients_.erase(std::find(clients_.begin(), clients_.end(), client));
  ::close(client);
}

// Sends `request` on and its answer back, spoiled by `fault`; false when the connection ends here.
bool FaultProxy::pass(int client, int& upstream, const std::string& request, Fault fault) {
  if (fault == Fault::kDropUnsent) return false;
  if (fault == Fault::kStatus) {
    // The upstream never sees this request, and the empty body's announced length lets the client
    // connection carry on.
    std::string answer = "HTTP/1.1 " + std::to_string(plan_.status) + " Spoiled\r\nContent-Length: 0\r\n";
    if (!plan_.retryAfter.empty()) answer += "Retry-After: " + plan_.retryAfter + "\r\n";
    return sendAll(client, answer + "\r\n");
  }
  // Opened at the first request that needs it and reused for the client's later ones; serve closes
  // it.
  if (upstream < 0) upstream = connectTo(upstreamPort_);
  std::string upstreamBuffer;
  if (upstream < 0 || !sendAll(upstream, request)) return false;
  std::optional<std::string> answer = readMessage(upstream, upstreamBuffer, request.starts_with("HEAD "));
  if (!answer) return false;
  const size_t head = answer->find("\r\n\r\n") + 4;
  // With 120 bytes of headers and a body of 200, half is 220: all the headers and 100 bytes of
  // body.
  const size_t half = head + (answer->size() - head) / 2;
  switch (fault) {
    // The whole answer has been read by now, so the server has already acted on the request,
    // unlike with kDropUnsent.
    case Fault::kDrop:
      return false;
    case Fault::kResetBeforeAnswer:
      reset(client);
      return false;
    case Fault::kResetAfterHeaders:
      sendAll(client, answer->substr(0, head));
      reset(client);
      return false;
    case Fault::kResetMidBody:
      sendAll(client, answer->substr(0, half));
      reset(client);
      return false;
    case Fault::kCut:
      // The headers still announce the full length, so the orderly close leaves the client short
      // of what it was promised.
      sendAll(client, answer->substr(0, half));
      return false;
    case Fault::kStall: {
      pollfd wait{client, POLLIN, 0};
      // Waits in steps of 50 ms so that the stop flag is noticed. It also ends when the client
      // closes or sends something.
      while (!stopping_ && ::poll(&wait, 1, 50) == 0) {
      }
      return false;
    }
    default:
      return sendAll(client, *answer);
  }
}

}  // namespace bk::e2e
