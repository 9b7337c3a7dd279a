// `set` and `unset` (`rm`): changing the secrets of one environment. Every value is encrypted
// here; the server gets the wrapped item key, the ciphertext and the keyed name index.
#include <cstdint>
#include <iterator>
#include <optional>
#include <tuple>

#include "commands/commands.h"
#include "commands/dangerous.h"
#include "commands/notices.h"
#include "commands/write_value.h"
#include "encoding/uuid.h"
#include "session/open_environment.h"
#include "session/secrets.h"
#include "text/sanitize.h"
#include "vault/item.h"

namespace bk::commands {
namespace {

// The body of a create or an update; members in ascending order of name.
struct ItemWrite {
  std::string Ciphertext;
  std::string ID;
  int64_t KeyVersion = 0;
  std::string NameIndex;
  int64_t Revision = 0;
  std::string WrappedKey;
  static constexpr auto json_fields() {
    return std::tuple{
        json::Field{"ciphertext", &ItemWrite::Ciphertext}, json::Field{"id", &ItemWrite::ID},
        json::Field{"keyVersion", &ItemWrite::KeyVersion}, json::Field{"nameIndex", &ItemWrite::NameIndex},
        json::Field{"revision", &ItemWrite::Revision},     json::Field{"wrappedKey", &ItemWrite::WrappedKey}};
  }
};

std::string itemsPath(const session::Environment& env) { return "/environments/" + env.ID + "/items"; }

const session::Secret* find(const std::vector<session::Secret>& secrets, std::string_view name) {
  for (const session::Secret& s : secrets) {
    if (s.Name == name) return &s;
  }
  return nullptr;
}

std::string where(const session::OpenedEnvironment& o) {
  return text::sanitize(o.project.Name) + " / " + text::sanitize(o.env.Name);
}

// The environment `set` writes to, announced; only someone granted it may change it.
Result<session::OpenedEnvironment> openForWriting(session::Session& session, const cmdline::Args& args,
                                                  std::ostream& err) {
  Result<session::OpenedEnvironment> o = open(session, args);
  if (!o) return o;
  if (!o->env.MyGrant) {
    return Error("you need to be given access to " + text::sanitize(o->env.Name) + " to change its secrets");
  }
  session::announce(*o, noticesTo(args, err));
  return o;
}

}  // namespace

Status setSecret(session::Session& session, const cmdline::Args& args, std::istream& in, std::ostream& out,
                 std::ostream& err) {
  if (args.positional.empty() || args.positional.size() > 2) {
    return Error("usage: brindlekeep set NAME [VALUE] [--note TEXT]");
  }
  const std::string& name = args.positional[0];
  if (!isVariableName(name))
    return Error("names can use letters, numbers and underscores, and must not start with a number");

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

  const session::Secret* existing = find(*secrets, name);
  ItemWrite body;
  if (existing != nullptr) {
    body.ID = existing->Item.ID;
    body.Revision = existing->Item.Revision + 1;
  } else {
    Result<std::string> id = encoding::newUUIDv7();
    if (!id) return std::move(id).error();
    body.ID = std::move(*id);
    body.Revision = 1;
  }
  body.KeyVersion = o->env.KeyVersion;
  const std::string& finalNote = noteGiven || existing == nullptr ? note : existing->Note;
  Result<vault::EncryptedItem> sealed = vault::encryptItemWithKey(o->key, o->env.ID, body.KeyVersion, body.ID,
                                                                  body.Revision, name, value, finalNote);
  if (!sealed) return std::move(sealed).error();
  body.Ciphertext = std::move(sealed->Ciphertext);
  body.NameIndex = std::move(sealed->NameIndex);
  body.WrappedKey = std::move(sealed->WrappedKey);

  if (existing != nullptr) {
    if (api::Reply r = session.Client->call("PUT", itemsPath(o->env) + "/" + body.ID, &body, nullptr); !r) {
      return r.outcome;
    }
    out << "Updated " << name << " in " << where(*o) << ".\n";
  } else {
    if (api::Reply r = session.Client->call("POST", itemsPath(o->env), &body, nullptr); !r) return r.outcome;
    out << "Added " << name << " to " << where(*o) << ".\n";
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

  const session::Secret* existing = find(*secrets, name);
  if (existing == nullptr) {
    return Error("no secret called " + text::sanitize(name) + " in " + text::sanitize(o->env.Name));
  }
  session::announce(*o, noticesTo(args, err));
  if (api::Reply r =
          session.Client->call("DELETE", itemsPath(o->env) + "/" + existing->Item.ID, nullptr, nullptr);
      !r) {
    return r.outcome;
  }
  out << "Deleted " << text::sanitize(existing->Name) << " from " << where(*o) << ".\n";
  return ok();
}

}  // namespace bk::commands
