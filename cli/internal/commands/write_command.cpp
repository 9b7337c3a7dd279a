// `set` and `unset` (`rm`): changing the secrets of one environment. Every value is encrypted
// here; the server gets the wrapped item key, the ciphertext and the keyed name index.
#include <optional>

#include "commands/commands.h"
#include "commands/dangerous.h"
#include "commands/item_write.h"
#include "commands/notices.h"
#include "commands/write_value.h"
#include "session/open_environment.h"
#include "session/secrets.h"
#include "text/sanitize.h"

namespace bk::commands {

Status setSecret(session::Session& session, const cmdline::Args& args, std::istream& in, std::ostream& out,
                 std::ostream& err) {
  if (args.positional.empty() || args.positional.size() > 2) {
    return Error("usage: brindlekeep set NAME [VALUE] [--note TEXT]");
  }
  const std::string& name = args.positional[0];
  if (!isVariableName(name)) return Error(std::string(kNameRule));

  const auto noteFlag = args.flags.find("note");
  const bool noteGiven = noteFlag != args.flags.end();  // given empty clears the note
  const std::string note = noteGiven ? noteFlag->second : std::string();
  const auto notStorable = [] {
    return Error(
        "the value isn't valid UTF-8 text, so it can't be stored exactly: for binary data, store it "
        "base64-encoded (for example `base64 < file | brindlekeep set NAME`)");
  };
  if (!storableText(note)) return notStorable();

  // A value typed at the terminal is asked for once the environment is known, so a wrong --env
  // never throws it away and the prompt says where it goes. Piped input is read first.
  const bool fromCommandLine = args.positional.size() == 2 && args.positional[1] != "-";
  std::optional<session::OpenedEnvironment> o;
  if (!fromCommandLine && typedAtTerminal(in)) {
    Result<session::OpenedEnvironment> opened = openForWriting(session, args, err);
    if (!opened) return std::move(opened).error();
    o = std::move(*opened);
  }
  std::string value;
  if (fromCommandLine) {
    value = args.positional[1];
  } else {
    Result<std::string> read = valueFromInput(o ? name + " (" + where(*o) + ")" : name, in, err);
    if (!read) return std::move(read).error();
    value = std::move(*read);
  }
  if (!storableText(value)) return notStorable();
  if (!o) {
    Result<session::OpenedEnvironment> opened = openForWriting(session, args, err);
    if (!opened) return std::move(opened).error();
    o = std::move(*opened);
  }
  Result<std::vector<session::Secret>> secrets = session::secrets(session, o->env, o->key);
  if (!secrets) return std::move(secrets).error();

  const session::Secret* existing = findSecret(*secrets, name);
  const std::string& finalNote = noteGiven || existing == nullptr ? note : existing->Note;
  if (Status written = writeSecret(session, *o, existing, name, value, finalNote, err); !written)
    return written;
  // What was written is a notice: --quiet leaves it out.
  std::ostream& said = noticesTo(args, out);
  if (existing != nullptr) {
    said << "Updated " << name << " in " << where(*o) << ".\n";
  } else {
    said << "Added " << name << " to " << where(*o) << ".\n";
  }
  return ok();
}

Status unsetSecret(session::Session& session, const cmdline::Args& args, std::ostream& out,
                   std::ostream& err) {
  if (args.positional.size() != 1) return Error("usage: brindlekeep unset NAME");
  const std::string& name = args.positional[0];  // any name: others may have written odd ones
  Result<session::OpenedEnvironment> o = open(session, args);
  if (!o) return std::move(o).error();
  Result<std::vector<session::Secret>> secrets = session::secrets(session, o->env, o->key);
  if (!secrets) return std::move(secrets).error();

  const session::Secret* existing = findSecret(*secrets, name);
  if (existing == nullptr) {
    return Error("no secret called " + text::sanitize(name) + " in " + text::sanitize(o->env.Name));
  }
  session::announce(*o, noticesTo(args, err));
  if (Status deleted = deleteSecret(session, *o, *existing, err); !deleted) return deleted;
  noticesTo(args, out) << "Deleted " << text::sanitize(existing->Name) << " from " << where(*o) << ".\n";
  return ok();
}

}  // namespace bk::commands
