// `inject`: fills the {{ NAME }} placeholders of a template with the secrets of one environment.
#include <istream>

#include "commands/commands.h"
#include "commands/notices.h"
#include "commands/save_output.h"
#include "commands/template.h"
#include "config/files.h"
#include "offline/fallback.h"
#include "session/open_environment.h"
#include "session/secrets.h"
#include "sys/files.h"
#include "text/utf16.h"

namespace bk::commands {
namespace {

constexpr std::string_view kTooLarge = "it is larger than 1 MiB, the most a template may hold";

Status fitsTheLimit(const sys::FileInfo& info) {
  if (info.size > config::kReadLimit) return Error(std::string(kTooLarge));
  return ok();
}

// The same limit on standard input as on a file, so that a template never arrives cut short.
Result<std::string> readAll(std::istream& in) {
  std::string source;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    source.append(buffer, static_cast<size_t>(in.gcount()));
    if (source.size() > config::kReadLimit) return Error(std::string(kTooLarge));
  }
  if (in.bad()) return Error("standard input could not be read");
  return source;
}

// A template file, or a pipe (`--input <(command)`), under the same limit.
Result<std::string> readTemplate(const std::string& path) {
  if (!sys::isPipe(path)) return config::readRegular(path, fitsTheLimit);
  Result<std::string> piped = sys::readPipe(path, config::kReadLimit);
  if (piped && piped->size() > config::kReadLimit) return Error(std::string(kTooLarge));
  return piped;
}

}  // namespace

Status injectSecrets(session::Session& session, const cmdline::Args& args, std::istream& in,
                     std::ostream& out, std::ostream& err) {
  // A template named without --input would leave the command waiting on standard input.
  if (!args.positional.empty() || !args.rest.empty()) {
    return Error("usage: brindlekeep inject [--project P --env E] [--input FILE] [--output FILE]");
  }
  // "-" is standard input or output, as everywhere.
  const std::string input = cmdline::flagValue(args, "input");
  const std::string output = cmdline::flagValue(args, "output");
  const bool fromInput = input.empty() || input == "-";
  Result<std::string> source = fromInput ? readAll(in) : readTemplate(input);
  if (!source) return Error::wrap("could not read the template: ", std::move(source).error());

  // A broken template fails before anything is fetched. One saved as UTF-16 is filled as UTF-8
  // and written back as it came.
  const std::string where = fromInput ? "standard input" : input;
  Result<text::DecodedFile> decoded = text::decodeFile(std::move(*source));
  if (!decoded) return Error::wrap(where + ": ", std::move(decoded).error());
  Result<std::vector<TemplatePart>> parts = parseTemplate(decoded->text);
  if (!parts) return Error::wrap(where + ": ", std::move(parts).error());

  Result<offline::Fetched> fetched = offline::fetch(session, args, session::Sealed::kDropped);
  if (!fetched) return std::move(fetched).error();
  auto& [o, secrets] = *fetched;
  Result<FilledTemplate> filled = fillTemplate(*parts, secrets);
  if (!filled) return Error::wrap(where + ": ", std::move(filled).error());
  Result<std::string> encoded = text::encodeFile(filled->text, decoded->encoding);
  if (!encoded) {
    return Error(where +
                 " is UTF-16, and a value filled into it is not valid UTF-8, which UTF-16 cannot hold");
  }

  if (!output.empty() && output != "-")
    return saveOutput(output, *encoded, filled->secrets, noticesTo(args, err));
  out.write(encoded->data(), static_cast<std::streamsize>(encoded->size()));
  out.flush();
  if (!out) return Error("could not write the output");
  return ok();
}

}  // namespace bk::commands
