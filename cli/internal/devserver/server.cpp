/*
 * Answers requests from one in-memory world, holding a mutex while routing so that Edit cannot
 * change the world during a routed answer.
 */
#include "devserver/server.h"

#include "devserver/routes.h"

namespace bk::devserver {

Server::Server(World world)
    : world_(std::make_unique<World>(std::move(world))),
      mu_(std::make_unique<std::mutex>()),
      service_([world = world_.get(), mu = mu_.get()](const Request& request) {
        std::lock_guard lock(*mu);
        return route(*world, request);
      }) {}

Server::~Server() { service_.stop(); }

}  // namespace bk::devserver
