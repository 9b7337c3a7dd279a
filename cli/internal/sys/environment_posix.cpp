#include <sys/prctl.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include "sys/environment.h"
#include "sys/process.h"

extern char** environ;

namespace bk::sys {

void setUpProcess() {
  // Keys and tokens live in this process: no core file and no debugger of another user may read
  // them. A started program gets its own default back, since exec resets this.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  rememberIgnoredSignals();
}

std::vector<std::string> arguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::string environmentValue(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? value : "";
}

bool textIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string value = environmentValue(name);
    if (value.empty()) continue;
    // "en_US.UTF-8", "C.utf8", "de_DE.UTF-8@euro": the character set follows the dot.
    const size_t dot = value.find('.');
    if (dot == std::string::npos) return false;
    std::string set = value.substr(dot + 1, value.find('@', dot) - dot - 1);
    for (char& c : set) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return set == "utf-8" || set == "utf8";
  }
  return false;
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

Result<std::string> userConfigDir() {
  const std::string xdg = environmentValue("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  const std::string home = environmentValue("HOME");
  if (home.empty()) return Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return home + "/.config";
}

LocalTime localTime(std::time_t t) {
  LocalTime local;
  if (::localtime_r(&t, &local.fields) == nullptr) {
    ::gmtime_r(&t, &local.fields);
    return local;
  }
  local.utcOffset = local.fields.tm_gmtoff;
  return local;
}

std::string homeDir() { return environmentValue("HOME"); }

}  // namespace bk::sys
