// A proxy in front of the stand-in service that spoils one chosen request the way a bad network
// or a busy gateway does: the connection dropped or reset before, during or after the answer, the
// answer cut short or stalled, or a 502/503/429 of its own. Every other request passes through.
//
//   FaultProxy proxy(server.port(), {FaultProxy::Fault::kResetMidBody, "GET", "/api/environments/"});
//   ASSERT_TRUE(proxy.start());
//   ... the program talks to proxy.URL() ...
//   EXPECT_EQ(proxy.spoiled(), 1);
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bk::e2e {

class FaultProxy {
 public:
  enum class Fault {
    kNone,
    kDropUnsent,         // closed before the request went on: it never reached the server
    kDrop,               // the request reached the server; closed before any byte of the answer
    kResetBeforeAnswer,  // as kDrop, but reset
    kResetAfterHeaders,  // the answer's headers, then a reset
    kResetMidBody,       // half the answer's body, then a reset
    kCut,                // half the answer's body, then closed as if it were all
    kStall,              // the request reached the server; no answer until the proxy stops
    kStatus,             // the proxy answers `status` itself (with Retry-After when given)
  };
  struct Plan {
    Fault fault = Fault::kNone;
    std::string method;      // of the request to spoil
    std::string pathPrefix;  // its path starts so
    int occurrence = 1;      // the nth such request; 0 for every one
    int status = 503;
    std::string retryAfter;  // sent with kStatus when not empty
  };

  FaultProxy(int upstreamPort, Plan plan);
  ~FaultProxy();  // stops
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  bool start();
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int spoiled() const { return spoiled_; }

 private:
  void serve(int client);
  bool pass(int client, int& upstream, const std::string& request, Fault fault);

  int upstreamPort_;
  Plan plan_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> matched_{0};
  std::atomic<int> spoiled_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;
};

}  // namespace bk::e2e
