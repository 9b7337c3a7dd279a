// `secrets` (`ls`) and `get`: reading the decrypted secrets of one environment.
#include "app/columns.h"
#include "app/commands.h"
#include "app/opened.h"
#include "app/sanitize.h"
#include "app/secrets.h"

namespace bk::app {
namespace {

// Stands for every hidden value, whatever its length, so the listing gives none away.
constexpr std::string_view kMasked = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

}  // namespace

Status listSecrets(Session& session, const Args& args, std::ostream& out) {
  Result<opened> o = open(session, args);
  if (!o) return std::move(o).error();
  Result<std::vector<Secret>> secrets = Secrets(session, o->env, o->key);
  if (!secrets) return std::move(secrets).error();

  if (secrets->empty()) {
    out << "No secrets in " << sanitize(o->project.Name, false) << " / " << sanitize(o->env.Name, false)
        << " yet.\n";
    return Ok();
  }
  const bool reveal = flagOn(args, "reveal");
  Columns table(out);
  table << "NAME\tVALUE\tNOTE\n";
  for (const Secret& s : *secrets) {
    table << sanitize(s.Name, false) << "\t" << (reveal ? sanitize(s.Value, false) : std::string(kMasked))
          << "\t" << sanitize(s.Note, false) << "\n";
  }
  return table.Flush();
}

Status getSecret(Session& session, const Args& args, std::ostream& out) {
  if (args.positional.size() != 1) return Error("usage: brindlekeep get NAME");
  const std::string& name = args.positional[0];
  Result<opened> o = open(session, args);
  if (!o) return std::move(o).error();
  Result<std::vector<Secret>> secrets = Secrets(session, o->env, o->key);
  if (!secrets) return std::move(secrets).error();

  for (const Secret& s : *secrets) {
    if (s.Name == name) {
      out << s.Value << '\n';  // exactly as stored: scripts and pipes rely on it
      out.flush();
      return Ok();
    }
  }
  return Error("no secret called " + sanitize(name, false) + " in " + sanitize(o->env.Name, false));
}

}  // namespace bk::app
