#include "session/browser.h"

#include <algorithm>
#include <string>
#include <vector>

#include "sys/environment.h"
#include "sys/process.h"
#include "text/ascii.h"

namespace bk::session {
namespace {

// Never handed to another program. In any letter case: Windows reads `Brindlekeep_Token` as the
// token, and elsewhere no program of ours is owed such a spelling.
bool isCredentialVariable(std::string_view entry) {
  std::string upper(entry.substr(0, entry.find('=')));
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return text::upperAscii(c); });
  for (std::string_view name :
       {"BRINDLEKEEP_TOKEN", "BRINDLEKEEP_CF_ACCESS_CLIENT_ID", "BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET"}) {
    if (upper == name && entry.size() > name.size()) return true;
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
