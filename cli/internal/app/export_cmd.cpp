// `export`: every secret of one environment as dotenv, shell or JSON.
#include "app/commands.h"
#include "app/export_format.h"
#include "app/opened.h"
#include "app/secrets.h"

namespace bk::app {

Status exportSecrets(Session& session, const Args& args, std::ostream& out, std::ostream& err) {
  const std::string format = flagValue(args, "format");
  // Checked before open, so a misspelt format fails before any secret is fetched. An absent flag
  // and "--format=" both read as empty; they pass this check and reach writeExport as an empty
  // format.
  if (format != "" && format != "dotenv" && format != "json" && format != "shell") {
    return Error("--format must be dotenv, json or shell");
  }
  Result<opened> o = open(session, args);
  if (!o) return std::move(o).error();
  Result<std::vector<Secret>> secrets = Secrets(session, o->env, o->key);
  if (!secrets) return std::move(secrets).error();
  return writeExport(out, err, format, *secrets, flagOn(args, "allow-dangerous"));
}

}  // namespace bk::app
