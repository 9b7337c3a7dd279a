// The stand-in service: a world served over plain HTTP on 127.0.0.1.
//
//   World world;  ... builders ...
//   Server server(std::move(world));
//   ASSERT_TRUE(server.Start());
//   std::string token = server.world().SignIn(alice);
//   ... run the client against server.URL() ...
//   server.Edit([&](World& w) { w.environment(prod).key_version = 1; });  // roll back between requests
//   server.Override("GET", "/api/orgs/" + org.id, [](const Request&) { return ErrorReply(500, "", ""); });
//   server.Requests(), server.Connections()
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devserver/service.h"
#include "devserver/world.h"

namespace bk::devserver {

class Server {
 public:
  explicit Server(World world = World());
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  Status Start(int port = 0) { return service_.Start(port); }
  void Stop() { service_.Stop(); }
  int Port() const { return service_.Port(); }
  std::string URL() const { return service_.URL(); }

  // The world without the lock: for building before Start and for changes between requests,
  // when no request is being answered.
  World& world() { return *world_; }
  // Runs `change` with the lock held, for changes while a client may be talking to the service.
  template <class F>
  decltype(auto) Edit(F&& change) {
    std::lock_guard lock(*mu_);
    return change(*world_);
  }

  void Override(std::string method, std::string path, Hook hook) {
    service_.Override(std::move(method), std::move(path), std::move(hook));
  }
  void ClearOverrides() { service_.ClearOverrides(); }
  std::vector<Request> Requests() const { return service_.Requests(); }
  void ClearRequests() { service_.ClearRequests(); }
  size_t Connections() const { return service_.Connections(); }

 private:
  std::unique_ptr<World> world_;
  std::unique_ptr<std::mutex> mu_;
  Service service_;
};

}  // namespace bk::devserver
