// Feeds arbitrary inherited environments and secrets to childEnv and checks its promises: no
// credential variable passes in any letter case, every injected name appears once and last, no
// inherited entry shares an injected name without regard to case, and kept entries keep their order.
//
// Input: two parts separated by 0x1D: inherited entries separated by 0x1E, then secrets as
// records separated by 0x1E with name and value separated by the first 0x1F.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "commands/child_env.h"
#include "commands/dangerous.h"

namespace {

using bk::fuzz::check;

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  while (!s.empty() && out.size() < 64) {
    const size_t end = s.find(sep);
    out.emplace_back(s.substr(0, end));
    s = end == std::string_view::npos ? std::string_view() : s.substr(end + 1);
  }
  return out;
}

std::string nameOf(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\x1d');
  const std::vector<std::string> inherited = split(in.substr(0, cut), '\x1e');
  std::vector<bk::session::Secret> secrets;
  if (cut != std::string_view::npos) {
    for (const std::string& record : split(in.substr(cut + 1), '\x1e')) {
      bk::session::Secret s;
      const size_t sep = record.find('\x1f');
      s.Name = record.substr(0, sep);
      if (sep != std::string::npos) s.Value = record.substr(sep + 1);
      secrets.push_back(std::move(s));
    }
  }

  for (bool allow : {false, true}) {
    const bk::commands::ChildEnvironment env =
        bk::commands::childEnv(inherited, secrets, bk::commands::dangerousNamesWhen(allow));
    std::set<std::string> injectedKeys;
    size_t injectable = 0;
    for (const bk::session::Secret& s : secrets) {
      if (bk::commands::isVariableName(s.Name) && s.Value.find('\0') == std::string::npos &&
          (allow || !bk::commands::dangerousName(s.Name))) {
        ++injectable;
        injectedKeys.insert(bk::commands::upperName(s.Name));
      }
    }
    check(env.skipped.size() + injectable == secrets.size(), "skips and injections do not add up");
    check(env.entries.size() >= injectedKeys.size(), "fewer entries than injected names");

    const size_t firstInjected = env.entries.size() - injectedKeys.size();
    std::set<std::string> seen;
    size_t next = 0;  // kept inherited entries appear in their original order
    for (size_t i = 0; i < env.entries.size(); ++i) {
      const std::string upper = bk::commands::upperName(nameOf(env.entries[i]));
      const bool credential = upper == "BRINDLEKEEP_TOKEN" || upper == "BRINDLEKEEP_CF_ACCESS_CLIENT_ID" ||
                              upper == "BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET";
      check(!credential || i >= firstInjected, "a credential variable was inherited");
      if (i < firstInjected) {
        check(!injectedKeys.contains(upper) || upper.empty(), "an overridden entry was kept");
        while (next < inherited.size() && inherited[next] != env.entries[i]) ++next;
        check(next < inherited.size(), "kept entries out of order or changed");
        ++next;
      } else {
        check(injectedKeys.contains(upper), "an injected entry nobody asked for");
        check(seen.insert(upper).second, "a name injected twice");
      }
    }
  }
  return 0;
}
