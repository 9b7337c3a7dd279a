// `export`: every secret of one environment as dotenv, shell, PowerShell or JSON, on standard output or, with
// --output, in a private file.
#include <sstream>

#include "commands/commands.h"
#include "commands/export_format.h"
#include "commands/notices.h"
#include "commands/save_output.h"
#include "offline/fallback.h"
#include "session/open_environment.h"
#include "session/secrets.h"

namespace bk::commands {

// The format is checked before anything is fetched, so a mistyped one fails at once. An absent
// flag gives an empty format, which is accepted and handed on to writeExport.
Status exportSecrets(session::Session& session, const cmdline::Args& args, std::ostream& out,
                     std::ostream& err) {
  const std::string format = cmdline::flagValue(args, "format");
  if (format != "" && format != "dotenv" && format != "json" && format != "shell" && format != "powershell") {
    return Error("--format must be dotenv, json, shell or powershell");
  }
  Result<offline::Fetched> fetched = offline::fetch(session, args, session::Sealed::kDropped);
  if (!fetched) return std::move(fetched).error();
  // These names refer to the parts inside `fetched`, which must outlive them.
  auto& [o, secrets] = *fetched;
  const DangerousNames dangerous = dangerousNamesWhen(cmdline::flagOn(args, "allow-dangerous"));

  const std::string output = cmdline::flagValue(args, "output");
  if (output.empty() || output == "-") {  // "-" is standard output, as everywhere
    // The count is needed only when saving to a file; here just the failure matters.
    Result<size_t> written = writeExport(out, err, format, secrets, dangerous);
    if (!written) return std::move(written).error();
    return ok();
  }
  // The document is built in memory first, so a failure in writeExport returns before saveOutput
  // is called. Notes about skipped secrets go to `err`, not into the document.
  std::ostringstream document;
  Result<size_t> written = writeExport(document, err, format, secrets, dangerous);
  if (!written) return std::move(written).error();
  return saveOutput(output, document.view(), *written, noticesTo(args, err));
}

}  // namespace bk::commands
