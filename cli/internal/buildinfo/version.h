// The program's version text: fixed at build time and set by the entry point before Run.
// "dev" for a build that sets none. Printed by `version`, sent in every User-Agent, compared by
// the update check.
#pragma once

#include <string>

namespace bk::buildinfo {

const std::string& version();
void setVersion(std::string text);

// "brindlekeep-cli/" followed by the version text.
std::string userAgent();

}  // namespace bk::buildinfo
