// The operations of the stand-in service over its world: the JSON API under "/api", release
// downloads under "/downloads/", and the web app's pages.
#pragma once

#include "devserver/service.h"
#include "devserver/world.h"

namespace bk::devserver {

// Answers one request from the world; the caller holds the world's lock.
Response route(World& world, const Request& request);

// The web app's pages: sign-in approval and the dashboard. Null when the path is not a page.
std::optional<Response> webPage(World& world, const Request& request);

}  // namespace bk::devserver
