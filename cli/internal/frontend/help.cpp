#include "frontend/help.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "build_config.h"
#include "text/quote.h"
#include "text/suggest.h"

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

constexpr size_t kListingColumn = 40;  // where the descriptions of the general listing start

// "(token prefix)" stands for the machine-token prefix fixed at build time.
constexpr std::string_view kFooter = R"(
Servers and CI (no login needed):
  Make a token for a project in the dashboard, choosing which environments it opens, then
  set BRINDLEKEEP_TOKEN (or pass --token, which is visible to other users of the machine).
  With a token set, envs, secrets, get, export and run read from the token's project:
    BRINDLEKEEP_TOKEN=(token prefix)... brindlekeep run --env production -- ./server
  --env can be left out when the token opens only one environment. Tokens can't change secrets.

Settings (environment variables):
  BRINDLEKEEP_SERVER                    the server to sign in to, or that a token belongs to
  BRINDLEKEEP_CONFIG_DIR                where this device's keys are kept (default ~/.config/brindlekeep)
  BRINDLEKEEP_CF_ACCESS_CLIENT_ID       with the secret below, a Cloudflare Access service token
  BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET   for a server behind Cloudflare Access

Updates:
  Once a day, interactive commands check for a new version. Standalone installs update
  themselves; apt, dnf and Homebrew installs print the command to run. Checks are skipped
  in CI, with a token set, or when BRINDLEKEEP_NO_UPDATE_CHECK is set.

Everything is decrypted on this machine. The server only ever sees ciphertext.
)";

constexpr std::string_view kPrefixMark = "(token prefix)";

// "  ls, rm    Short for secrets and unset": the aliases of the listed commands, in one line.
std::string aliasLine() {
  std::string aliases, commands;
  for (const Command& c : commandTable()) {
    if (c.section == Section::hidden) continue;
    for (std::string_view alias : c.aliases) {
      if (alias.empty()) continue;
      aliases.append(aliases.empty() ? "" : ", ").append(alias);
      commands.append(commands.empty() ? "" : " and ").append(c.name);
    }
  }
  if (aliases.empty()) return "";
  std::string line = "  " + aliases;
  line.resize(std::max(kListingColumn, line.size() + 1), ' ');
  return line + "Short for " + commands + "\n";
}

std::string flagLabel(const Flag& f) {
  std::string label;
  if (!f.spec.shortName.empty()) label.append("-").append(f.spec.shortName).append(", ");
  label.append("--").append(f.spec.name);
  if (!f.valueName.empty()) label.append(" ").append(f.valueName);
  return label;
}

std::vector<std::string_view> commandNames() {
  std::vector<std::string_view> names;
  for (const Command& c : commandTable()) {
    for (std::string_view n : c.names()) names.push_back(n);
  }
  return names;
}

}  // namespace

std::string helpText() {
  std::string text(kHeader);
  for (const SectionTitle& s : kSections) {
    text.append("\n").append(s.title).append("\n");
    for (const Command& c : commandTable()) {
      if (c.section == s.section) text.append(c.listing);
    }
    if (s.section == Section::secrets) text.append(aliasLine());
  }
  std::string footer(kFooter);
  footer.replace(footer.find(kPrefixMark), kPrefixMark.size(), build::kTokenPrefix);
  return text + footer;
}

std::string commandHelp(const Command& command) {
  std::string text = "Usage: brindlekeep " + std::string(command.usage) + "\n";
  std::string aliases;
  for (std::string_view alias : command.aliases) {
    if (!alias.empty()) aliases.append(aliases.empty() ? "" : ", ").append(alias);
  }
  if (!aliases.empty()) text += "Also: " + aliases + "\n";
  text.append("\n").append(command.summary).append("\n\nFlags:\n");

  const std::vector<const Flag*> flags = flagsOf(command);
  size_t width = 0;
  for (const Flag* f : flags) width = std::max(width, flagLabel(*f).size());
  for (const Flag* f : flags) {
    std::string label = flagLabel(*f);
    label.resize(width + 3, ' ');
    text.append("  ").append(label).append(f->summary).append("\n");
  }
  text.append("\nExample:\n  ").append(command.example).append("\n");
  return text;
}

std::string_view shortSummary(const Command& command) {
  std::string_view line = command.listing.substr(0, command.listing.find('\n'));
  if (line.size() > kListingColumn) return line.substr(kListingColumn);
  std::string_view sentence = command.summary;
  if (sentence.ends_with('.')) sentence.remove_suffix(1);
  return sentence;
}

Status printHelp(const cmdline::Args& args, const Streams& io) {
  if (args.positional.empty()) {
    io.out << helpText();
    return ok();
  }
  const Command* command = findCommand(args.positional.front());
  if (command == nullptr) return unknownCommand(args.positional.front());
  io.out << commandHelp(*command);
  return ok();
}

Error unknownCommand(std::string_view command) {
  std::string message = "unknown command " + text::quote(command) + ": run `brindlekeep help`";
  // Words other tools use for the same thing.
  static constexpr std::pair<std::string_view, std::string_view> kSynonyms[] = {
      {"delete", "unset"}, {"remove", "unset"}, {"list", "secrets"}};
  std::optional<std::string_view> near;
  for (const auto& [word, meant] : kSynonyms) {
    if (command == word) near = meant;
  }
  if (!near) near = text::closest(command, commandNames());
  if (near) message += " (did you mean `" + std::string(*near) + "`?)";
  return Error(std::move(message));
}

}  // namespace bk::frontend
