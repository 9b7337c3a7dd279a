// The release downloads' own HTTP client: one libcurl handle, reused for every request, with an
// overall time limit per request and redirects handed back unfollowed.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/context.h"

namespace bk::update {

class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds timeout);

  // The whole exchange, connection to last body byte, must fit in this.
  std::chrono::milliseconds timeout;

  struct Response {
    long status = 0;                     // 0 when no response arrived
    std::string body;                    // at most limit + 1 bytes, and only for status 200
    std::optional<std::string> failure;  // what went wrong in transport, if anything
  };

  // A GET of `url` with the given "Name: value" header lines; the body is read only for a 200
  // answer and never beyond limit + 1 bytes.
  Response Get(const Context& ctx, const std::string& url, const std::vector<std::string>& headers,
               std::size_t limit);

 private:
  struct Free {
    void operator()(void* handle) const;
  };
  std::unique_ptr<void, Free> handle_;
};

}  // namespace bk::update
