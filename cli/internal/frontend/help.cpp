#include "frontend/help.h"

#include "build_config.h"
#include "frontend/command_table.h"

namespace bk::frontend {
namespace {

constexpr std::string_view kHeader = R"(Brindle Keep: end-to-end encrypted secrets for your projects.

Usage:
  brindlekeep <command> [flags]
)";

struct SectionTitle {
  Section section;
  std::string_view title;
};

constexpr SectionTitle kSections[] = {
    {Section::account, "Account:"},
    {Section::projects, "Projects:"},
    {Section::secrets, "Secrets (use --project and --env, or a linked directory):"},
};

// "(token prefix)" stands for the machine-token prefix fixed at build time.
constexpr std::string_view kFooter = R"(
Servers and CI (no login needed):
  Make a token for a project in the dashboard, choosing which environments it opens, then
  set BRINDLEKEEP_TOKEN (or pass --token, which is visible to other users of the machine).
  With a token set, envs, secrets, get, export and run read from the token's project:
    BRINDLEKEEP_TOKEN=(token prefix)... brindlekeep run --env production -- ./server
  --env can be left out when the token opens only one environment. Tokens can't change secrets.

Updates:
  Once a day, interactive commands check for a new version. Standalone installs update
  themselves; apt, dnf and Homebrew installs print the command to run. Checks are skipped
  in CI, with a token set, or when BRINDLEKEEP_NO_UPDATE_CHECK is set.

Everything is decrypted on this machine. The server only ever sees ciphertext.
)";

constexpr std::string_view kPrefixMark = "(token prefix)";

}  // namespace

std::string helpText() {
  std::string text(kHeader);
  for (const SectionTitle& s : kSections) {
    text.append("\n").append(s.title).append("\n");
    for (const Command& c : commandTable()) {
      if (c.section == s.section) text.append(c.help);
    }
  }
  std::string footer(kFooter);
  footer.replace(footer.find(kPrefixMark), kPrefixMark.size(), build::kTokenPrefix);
  return text + footer;
}

}  // namespace bk::frontend
