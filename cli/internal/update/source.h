// Where releases come from: the release server's "/downloads/" folder, fetched with a client of
// its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "net/client.h"
#include "update/context.h"
#include "update/manifest.h"

namespace bk::update {

struct Source {
  std::string BaseURL;  // no trailing "/"
  std::string Agent;    // User-Agent
  std::string Keys;     // trusted key list, as built in
  net::Client HTTP;     // 300 seconds per request, redirects not followed
  std::string AccessID;
  std::string AccessSecret;  // a credential: only ever sent in its header

  // One download of BaseURL + "/downloads/" + name, at most `limit` bytes.
  Result<std::string> get(const Context& ctx, std::string_view name, std::size_t limit);

  // The current release's manifest, verified against Keys.
  Result<Manifest> latest(const Context& ctx);

  // The archive named by `file`, checked against its size and checksum.
  Result<std::string> download(const Context& ctx, const File& file);
};

// A source for `baseURL` (trailing "/" removed) with the built-in key list and the Cloudflare
// Access service token from the environment.
Source newSource(std::string_view baseURL, std::string_view agent);

}  // namespace bk::update
