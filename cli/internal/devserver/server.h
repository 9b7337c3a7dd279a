// The stand-in service: a world served over plain HTTP on 127.0.0.1.
//
//   World world;  ... builders ...
//   Server server(std::move(world));
//   ASSERT_TRUE(server.start());
//   std::string token = server.world().SignIn(alice);
//   ... run the client against server.URL() ...
//   server.Edit([&](World& w) { w.environment(prod).key_version = 1; });  // roll back between requests
//   server.override("GET", "/api/orgs/" + org.id, [](const Request&) { return errorReply(500, "", ""); });
//   server.requests(), server.connections()
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devserver/service.h"
#include "devserver/world.h"

namespace bk::devserver {

// How a test reaches the service: plain HTTP, or HTTPS through startTls.
enum class Transport { kPlainHttp, kTls };

class Server {
 public:
  explicit Server(World world = World());
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  Status start(int port = 0) { return service_.start(port); }
  // HTTPS with a throwaway certificate authority (Service::startTls); caPEM() is its certificate.
  Status startTls(int port = 0, std::vector<std::string> names = {"127.0.0.1", "localhost"}) {
    return service_.startTls(port, std::move(names));
  }
  void stop() { service_.stop(); }
  int port() const { return service_.port(); }
  std::string URL() const { return service_.URL(); }
  std::string caPEM() const { return service_.caPEM(); }

  // The world without the lock: for building before Start and for changes between requests,
  // when no request is being answered.
  World& world() { return *world_; }
  // Runs `change` with the lock held, for changes while a client may be talking to the service.
  template <class F>
  decltype(auto) Edit(F&& change) {
    std::lock_guard lock(*mu_);
    return change(*world_);
  }

  void override(std::string method, std::string path, Hook hook) {
    service_.override(std::move(method), std::move(path), std::move(hook));
  }
  void clearOverrides() { service_.clearOverrides(); }
  std::vector<Request> requests() const { return service_.requests(); }
  void clearRequests() { service_.clearRequests(); }
  size_t connections() const { return service_.connections(); }

 private:
  std::unique_ptr<World> world_;
  std::unique_ptr<std::mutex> mu_;
  Service service_;
};

}  // namespace bk::devserver
