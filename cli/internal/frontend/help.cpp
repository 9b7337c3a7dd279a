/*
 * Builds the help texts from fixed templates and the command table and fits them to a width. Two
 * layouts do the fitting: listing wraps descriptions under one fixed column, and prose wraps a
 * line under its own indentation. Marks in the templates are replaced before wrapping, because the
 * replacements change the length of lines. printHelp is the one function here that writes to a
 * stream; the others return text or an error.
 */
#include "frontend/help.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "build_config.h"
#include "sys/shell_text.h"
#include "sys/terminal.h"
#include "text/quote.h"
#include "text/suggest.h"
#include "text/wrap.h"

namespace bk::frontend {
namespace {

constexpr std::string_view kTitle = R"(Brindle Keep: end-to-end encrypted secrets for your projects.

Usage:
)";

constexpr std::string_view kUsage = R"(  brindlekeep <command> [flags]
  brindlekeep <command> --help          Show what one command does and the flags it reads
)";

struct SectionTitle {
  Section section;
  std::string_view title;
};

// The order here is the order of the sections in the general help. Section::hidden has no entry,
// so its commands are left out of that text.
constexpr SectionTitle kSections[] = {
    {Section::account, "Account:"},
    {Section::projects, "Projects:"},
    {Section::secrets, "Secrets (use --project and --env, or a linked directory):"},
};

// kUsage and kSettings are padded by hand to this column, and shortSummary cuts the table's
// listings at it, so a new value means padding those texts again.
constexpr size_t kListingColumn = 40;  // where the descriptions of the general listing start

// Prose: one line per paragraph. "(token prefix)" stands for the machine-token prefix fixed at
// build time, "(token readers)" for the commands a token can run, "(token example)" for how this
// platform's shells set the variable for a command, "(config dir)" for the default folder.
constexpr std::string_view kTokens = R"(
Servers and CI (no login needed):
  Make a token for a project in the dashboard, choosing which environments it opens, then set BRINDLEKEEP_TOKEN (or pass --token, which is visible to other users of the machine).
  With a token set, (token readers) read from the token's project:
(token example)
  --env can be left out when the token opens only one environment. Tokens can't change secrets.
  To start while the service is down, add --fallback FILE: what was fetched is saved there, still encrypted, and used when the server can't be reached.
)";

// Names must end before the description column: the longest, with its indentation, takes 37
// characters and leaves three blanks.
constexpr std::string_view kSettings = R"(
Settings (environment variables):
  BRINDLEKEEP_SERVER                    the server to sign in to, or that a token belongs to
  BRINDLEKEEP_CONFIG_DIR                where this device's keys are kept (default (config dir))
  BRINDLEKEEP_CF_ACCESS_CLIENT_ID       with the secret below, a Cloudflare Access service token
  BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET   for a server behind Cloudflare Access
  BRINDLEKEEP_RETRIES                   retries after a network fault (default 3; 0 turns them off)
  BRINDLEKEEP_FALLBACK                  the file of the saved copy (--fallback)
)";

constexpr std::string_view kUpdates = R"(
Updates:
  Once a day, interactive commands check for a new version. Standalone installs update themselves; apt, dnf and Homebrew installs print the command to run. Checks are skipped in CI, with a token set, or when BRINDLEKEEP_NO_UPDATE_CHECK is set.

Everything is decrypted on this machine. The server only ever sees ciphertext.
)";

constexpr std::string_view kPrefixMark = "(token prefix)";
constexpr std::string_view kReadersMark = "(token readers)";
// Includes the line break because the replacement brings its own; without it a blank line would
// follow the example.
constexpr std::string_view kExampleMark = "(token example)\n";
constexpr std::string_view kConfigDirMark = "(config dir)";

// The views point into `text`, which must outlive them. A final newline adds no empty line, while
// a blank line inside the text is kept as an empty view.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> all;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    all.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return all;
}

// Each line's description wraps under the description column.
std::string listing(std::string_view text, size_t width) {
  std::string out;
  for (std::string_view line : lines(text)) out += text::wrap(line, kListingColumn, width);
  return out;
}

// Each line wraps under its own leading blanks, except that a line indented by four is a command
// line to copy and stays whole.
std::string prose(std::string_view text, size_t width) {
  std::string out;
  for (std::string_view line : lines(text)) {
    if (line.starts_with("    ")) {
      out.append(line).append("\n");
    } else {
      // A line starting with two blanks continues at column 2. For an empty line the search finds
      // nothing, and the minimum turns that into 0.
      out += text::wrap(line, std::min(line.find_first_not_of(' '), line.size()), width);
    }
  }
  return out;
}

void replaceMark(std::string& text, std::string_view mark, std::string_view with) {
  // The search goes on behind the inserted text, so a replacement that contains its own mark can't
  // loop forever.
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size())) {
    text.replace(at, mark.size(), with);
  }
}

// "envs, secrets, get, export, inject and run": the commands beyond the account's that a token runs.
std::string tokenReaders() {
  std::vector<std::string_view> names;
  for (const Command& c : commandTable()) {
    // `whoami` accepts a token too, but is in the account section and so left out.
    if (c.access == Access::signedInOrToken && c.section != Section::account) names.push_back(c.name);
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // Three names give `a, b and c`: nothing before the first, a comma before the second, `and`
    // before the last.
    text.append(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ").append(names[i]);
  }
  return text;
}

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
  // With no alias there is no line at all, since listing adds nothing for an empty text.
  if (aliases.empty()) return "";
  std::string line = "  " + aliases;
  // `  ls, rm` is 8 characters long and is padded to 40. A list that reached the column would
  // still get one blank before its description.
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

// Candidates for a suggestion: aliases are included and hidden commands are not filtered out.
std::vector<std::string_view> commandNames() {
  std::vector<std::string_view> names;
  for (const Command& c : commandTable()) {
    for (std::string_view n : c.names()) names.push_back(n);
  }
  return names;
}

}  // namespace

size_t helpWidth() { return sys::terminalColumns(sys::StandardStream::kOutput).value_or(kPlainHelpWidth); }

std::string helpText(size_t width) {
  std::string text = prose(kTitle, width) + listing(kUsage, width);
  for (const SectionTitle& s : kSections) {
    text.append("\n").append(prose(s.title, width));
    for (const Command& c : commandTable()) {
      if (c.section == s.section) text.append(listing(c.listing, width));
    }
    // The alias line closes the Secrets section, after the commands it refers to.
    if (s.section == Section::secrets) text.append(listing(aliasLine(), width));
  }
  std::string tokens(kTokens);
  // Must come before the prefix mark is replaced, because this replacement puts a new prefix mark
  // into the text.
  replaceMark(tokens, kExampleMark,
              sys::withVariableSet("BRINDLEKEEP_TOKEN", std::string(kPrefixMark) + "...",
                                   "brindlekeep run --env production -- ./server"));
  replaceMark(tokens, kPrefixMark, build::kTokenPrefix);
  replaceMark(tokens, kReadersMark, tokenReaders());
  std::string settings(kSettings);
  replaceMark(settings, kConfigDirMark, sys::defaultConfigDirShown());
  return text + prose(tokens, width) + listing(settings, width) + prose(kUpdates, width);
}

std::string commandHelp(const Command& command, size_t width) {
  // Continued usage lines start under the command's first operand or flag.
  const std::string usage = "Usage: brindlekeep " + std::string(command.usage);
  // The search starts behind `brindlekeep `, at 19, so it finds the blank after the command's
  // name. For `export` that is 25, and continued lines start at 26. A command without operands or
  // flags in its usage has no such blank and continues at 0.
  const size_t afterName = usage.find(' ', std::string_view("Usage: brindlekeep ").size());
  std::string text = text::wrap(usage, afterName == std::string::npos ? 0 : afterName + 1, width);
  std::string aliases;
  for (std::string_view alias : command.aliases) {
    if (!alias.empty()) aliases.append(aliases.empty() ? "" : ", ").append(alias);
  }
  if (!aliases.empty()) text += "Also: " + aliases + "\n";
  text.append("\n").append(text::wrap(command.summary, 0, width)).append("\nFlags:\n");

  const std::vector<const Flag*> flags = flagsOf(command);
  size_t labelWidth = 0;
  // The widest label has to be known before the first flag is laid out, so the flags are walked
  // twice.
  for (const Flag* f : flags) labelWidth = std::max(labelWidth, flagLabel(*f).size());
  for (const Flag* f : flags) {
    std::string label = "  " + flagLabel(*f);
    // Five is two blanks of indentation and at least three before the description. With
    // `--fallback-max-age DURATION`, 27 characters, descriptions start at column 32.
    label.resize(labelWidth + 5, ' ');
    text += text::wrap(label + std::string(flagSummary(command, *f)), label.size(), width);
  }
  // The example stays one line, to be copied whole.
  text.append("\nExample:\n  ").append(command.example).append("\n");
  return text;
}

std::string_view shortSummary(const Command& command) {
  std::string_view line = command.listing.substr(0, command.listing.find('\n'));
  // Only the first line of a listing counts; later ones describe flags or continue the text. The
  // result is a view into the command's own strings.
  if (line.size() > kListingColumn) return line.substr(kListingColumn);
  std::string_view sentence = command.summary;
  if (sentence.ends_with('.')) sentence.remove_suffix(1);
  return sentence;
}

Status printHelp(const cmdline::Args& args, const Streams& io) {
  if (args.positional.empty()) {
    io.out << helpText(helpWidth());
    return ok();
  }
  // Further words after the first are ignored.
  const Command* command = findCommand(args.positional.front());
  if (command == nullptr) return unknownCommand(args.positional.front());
  io.out << commandHelp(*command, helpWidth());
  return ok();
}

Error unknownCommand(std::string_view command) {
  // Quoting keeps control characters in a mistyped name from reaching the terminal raw.
  std::string message = "unknown command " + text::quote(command) + ": run `brindlekeep help`";
  // Words other tools use for the same thing.
  static constexpr std::pair<std::string_view, std::string_view> kSynonyms[] = {
      {"delete", "unset"}, {"remove", "unset"}, {"list", "secrets"}};
  std::optional<std::string_view> near;
  for (const auto& [word, meant] : kSynonyms) {
    if (command == word) near = meant;
  }
  // A synonym goes before spelling: `remove` suggests `unset`, whatever name is nearest in
  // letters. Synonyms match by exact case.
  if (!near) near = text::closest(command, commandNames());
  if (near) message += " (did you mean `" + std::string(*near) + "`?)";
  return Error(std::move(message));
}

}  // namespace bk::frontend
