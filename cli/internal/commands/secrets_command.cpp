// `secrets` (`ls`) and `get`: reading the decrypted secrets of one environment.
#include <iostream>

#include "commands/commands.h"
#include "commands/dangerous.h"
#include "commands/listing_json.h"
#include "offline/fallback.h"
#include "session/open_environment.h"
#include "session/secrets.h"
#include "sys/environment.h"
#include "sys/terminal.h"
#include "text/columns.h"
#include "text/sanitize.h"

namespace bk::commands {
namespace {

// Stands for every hidden value, whatever its length, so the listing gives none away; in ASCII
// where the terminal may not show more.
constexpr std::string_view kMasked = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
constexpr std::string_view kMaskedAscii = "********";

}  // namespace

Status listSecrets(session::Session& session, const cmdline::Args& args, std::ostream& out) {
  Result<offline::Fetched> fetched = offline::fetch(session, args, session::Sealed::kDropped);
  if (!fetched) return std::move(fetched).error();
  auto& [o, secrets] = *fetched;
  const bool reveal = cmdline::flagOn(args, "reveal");
  if (cmdline::flagOn(args, "json")) {
    return writeSecretsJSON(out, secrets, reveal ? Values::reveal : Values::hide);
  }

  if (secrets.empty()) {
    out << "No secrets in " << text::sanitize(o.project.Name) << " / " << text::sanitize(o.env.Name)
        << " yet.\n";
    return ok();
  }
  const std::string_view masked = sys::textIsUtf8() ? kMasked : kMaskedAscii;
  text::Columns table(out);
  table << "NAME\tVALUE\tNOTE\n";
  for (const session::Secret& s : secrets) {
    table << text::sanitize(s.Name) << "\t" << (reveal ? text::sanitize(s.Value) : std::string(masked))
          << "\t" << text::sanitize(s.Note) << "\n";
  }
  return table.flush();
}

Status getSecret(session::Session& session, const cmdline::Args& args, std::ostream& out) {
  if (args.positional.size() != 1) return Error("usage: brindlekeep get NAME");
  const std::string& name = args.positional[0];
  Result<offline::Fetched> fetched = offline::fetch(session, args, session::Sealed::kDropped);
  if (!fetched) return std::move(fetched).error();
  auto& [o, secrets] = *fetched;

  for (const session::Secret& s : secrets) {
    if (s.Name == name) {
      // Exactly as stored for scripts and pipes, which rely on it. A terminal would act on the
      // value's escape sequences (one can set the clipboard): there it is shown as --reveal shows
      // it, line breaks kept.
      const bool toTerminal =
          out.rdbuf() == std::cout.rdbuf() && sys::isTerminal(sys::StandardStream::kOutput);
      out << (toTerminal ? text::sanitize(s.Value, text::LineBreaks::keep) : s.Value) << '\n';
      out.flush();
      return ok();
    }
  }
  std::string message = "no secret called " + text::sanitize(name) + " in " + text::sanitize(o.env.Name);
  // Names match exactly; the same name in other letters is a likely slip.
  for (const session::Secret& s : secrets) {
    if (upperName(s.Name) == upperName(name))
      return Error(message + " (did you mean " + text::sanitize(s.Name) + "?)");
  }
  return Error(message);
}

}  // namespace bk::commands
