/*
 * Sorts redirects for Client::send; a Location that does not parse counts as an ordinary one.
 */
#include <string>

#include "api/client.h"
#include "api/url.h"
#include "build_config.h"
#include "text/ascii.h"

namespace bk::api {

bool accessRedirect(std::string_view location) {
  Result<URL> url = parseURL(location);
  if (!url) return false;
  const std::string host = text::lowerAscii(url->hostname());
  // The leading dot demands a label boundary, so a host that merely ends in the same letters does
  // not match.
  const std::string suffix = std::string(".") + build::kAccessDomainSuffix;
  return host.ends_with(suffix) || url->path.starts_with("/cdn-cgi/access/");
}

}  // namespace bk::api
