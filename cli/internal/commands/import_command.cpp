// `import`: the secrets of a dotenv, JSON, shell or PowerShell file brought into one environment. The whole
// file is read and checked first, then a plan says what is added, changed or already the same,
// and only once that is confirmed is each difference written, in file order, as `set` writes it.
#include <istream>
#include <span>

#include "commands/commands.h"
#include "commands/dangerous.h"
#include "commands/import_format.h"
#include "commands/item_write.h"
#include "commands/write_value.h"
#include "session/open_environment.h"
#include "session/secrets.h"
#include "sys/files.h"
#include "sys/terminal.h"
#include "text/ascii.h"
#include "text/sanitize.h"
#include "text/utf16.h"

namespace bk::commands {
namespace {

constexpr size_t kMaxFileBytes = size_t{64} << 20;
constexpr std::string_view kTooLarge = "it is larger than 64 MiB, the most an import may hold";

Status fitsTheLimit(const sys::FileInfo& info) {
  if (info.size > kMaxFileBytes) return Error(std::string(kTooLarge));
  return ok();
}

Result<std::string> readAll(std::istream& in) {
  std::string text;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) return Error(std::string(kTooLarge));
  }
  if (in.bad()) return Error("standard input could not be read");
  return text;
}

enum class Change { add, change, same };

struct Step {
  const ImportedSecret* secret;
  const session::Secret* existing;  // null for an added one
  Change change;
};

std::string count(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The names of `steps` that write something, "NAME, NAME", or "none".
std::string namesOf(std::span<const Step> steps) {
  std::string names;
  for (const Step& s : steps) {
    if (s.change == Change::same) continue;
    if (!names.empty()) names += ", ";
    names += s.secret->name;
  }
  return names.empty() ? "none" : names;
}

// Asks at the terminal on standard input whether to write; anything but y or yes is a no.
Result<bool> confirmed(const session::OpenedEnvironment& o, std::ostream& err) {
  err << "Write these changes to " << where(o) << "? [y/N] ";
  err.flush();
  Result<std::optional<std::string>> answer = sys::readTerminalLine();
  if (!answer) return std::move(answer).error();
  if (!*answer) {
    err << "\n";  // the input ended on the prompt's line
    return false;
  }
  const std::string said = text::lowerAscii(**answer);
  return said == "y" || said == "yes";
}

}  // namespace

Status importSecrets(session::Session& session, const cmdline::Args& args, std::istream& in,
                     std::ostream& out, std::ostream& err) {
  if (args.positional.size() > 1 || !args.rest.empty()) {
    return Error("usage: brindlekeep import [FILE] [--format FORMAT] [--dry-run] [--yes]");
  }
  const std::string file = args.positional.empty() ? "-" : args.positional[0];
  const bool fromInput = file == "-";  // "-" is standard input, as everywhere
  Result<ImportFormat> format = importFormatFor(cmdline::flagValue(args, "format"), fromInput ? "" : file);
  if (!format) return std::move(format).error();

  // The whole file is read and checked before anything is sent.
  Result<std::string> text =
      fromInput ? readAll(in) : sys::readRegularFile(file, kMaxFileBytes, fitsTheLimit);
  if (!text) return Error::wrap("could not read the secrets to import: ", std::move(text).error());
  const std::string label = fromInput ? "standard input" : text::sanitize(file);
  Result<text::DecodedFile> decoded = text::decodeFile(std::move(*text));
  if (!decoded) return Error::wrap(label + ": ", std::move(decoded).error());
  Result<std::vector<ImportedSecret>> imported = parseImport(decoded->text, *format, label);
  if (!imported) return std::move(imported).error();

  // The answer to the prompt is read from standard input, so that must be a terminal and not the file.
  const bool dryRun = cmdline::flagOn(args, "dry-run");
  const bool yes = cmdline::flagOn(args, "yes");
  const bool canAsk = !fromInput && typedAtTerminal(in);
  if (!dryRun && !yes && !canAsk) {
    return Error(
        "nothing was written: without a terminal to confirm at, import writes only with --yes (--dry-run "
        "shows what it would change)");
  }

  Result<session::OpenedEnvironment> o = openForWriting(session, args, err);
  if (!o) return std::move(o).error();
  Result<std::vector<session::Secret>> secrets =
      session::secrets(session, o->env, o->key, session::Sealed::kDropped);
  if (!secrets) return std::move(secrets).error();

  std::vector<Step> steps;
  steps.reserve(imported->size());
  size_t added = 0, changed = 0;
  std::string plan;
  for (const ImportedSecret& s : *imported) {
    const session::Secret* existing = findSecret(*secrets, s.name);
    // The file holds no notes: a stored note is kept, as `set` without --note keeps it.
    const Change change = existing == nullptr          ? Change::add
                          : existing->Value != s.value ? Change::change
                                                       : Change::same;
    steps.push_back({&s, existing, change});
    added += change == Change::add;
    changed += change == Change::change;
    plan += change == Change::add ? "add " : change == Change::change ? "change " : "same ";
    plan += s.name;
    if (dangerousName(s.name)) plan += " (run and export leave it out without --allow-dangerous)";
    plan += "\n";
  }
  plan += std::to_string(added) + " to add, " + std::to_string(changed) + " to change, " +
          std::to_string(steps.size() - added - changed) + " unchanged\n";
  out << plan;
  out.flush();
  if (dryRun || added + changed == 0) return ok();
  if (!yes) {
    Result<bool> go = confirmed(*o, err);
    if (!go) return std::move(go).error();
    if (!*go) return Error("nothing was written");
  }

  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.change == Change::same) continue;
    const std::string note = s.existing != nullptr ? s.existing->Note : std::string();
    Status written = writeSecret(session, *o, s.existing, s.secret->name, s.secret->value, note, err);
    if (!written) {
      const std::span<const Step> all(steps);
      const bool unknown = written.error().is(kOutcomeUnknown);
      return Error("could not write " + s.secret->name + ": " + written.error().message() + "\nwritten: " +
                   namesOf(all.first(i)) + (unknown ? "\nmaybe written: " + s.secret->name : std::string()) +
                   "\nnot written: " + namesOf(all.subspan(unknown ? i + 1 : i)) +
                   "\nRunning the same import again writes the rest.");
    }
  }
  out << "Imported " << count(added + changed, "secret", "secrets") << " into " << where(*o) << ".\n";
  return ok();
}

}  // namespace bk::commands
