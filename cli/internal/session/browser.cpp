#include "session/browser.h"

#include <string>
#include <vector>

#include "sys/environment.h"
#include "sys/process.h"

namespace bk::session {
namespace {

// Never handed to another program.
bool isCredentialVariable(std::string_view entry) {
  for (std::string_view name :
       {"BRINDLEKEEP_TOKEN", "BRINDLEKEEP_CF_ACCESS_CLIENT_ID", "BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET"}) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') return true;
  }
  return false;
}

}  // namespace

Status openBrowser(std::string_view link) {
  std::vector<std::string> environment = sys::environmentEntries();
  std::erase_if(environment, [](const std::string& entry) { return isCredentialVariable(entry); });
  return sys::openInBrowser(link, environment);
}

}  // namespace bk::session
