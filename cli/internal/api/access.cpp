#include <string>

#include "api/client.h"
#include "api/url.h"
#include "build_config.h"

namespace bk::api {

bool accessRedirect(std::string_view location) {
  Result<URL> url = parseURL(location);
  if (!url) return false;
  std::string host = url->hostname();
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string suffix = std::string(".") + build::kAccessDomainSuffix;
  return host.ends_with(suffix) || url->path.starts_with("/cdn-cgi/access/");
}

}  // namespace bk::api
