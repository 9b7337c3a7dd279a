#include "commands/item_write.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "commands/notices.h"
#include "encoding/uuid.h"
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

}  // namespace

std::string itemsPath(const session::Environment& env) { return "/environments/" + env.ID + "/items"; }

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

std::string where(const session::OpenedEnvironment& o) {
  return text::sanitize(o.project.Name) + " / " + text::sanitize(o.env.Name);
}

const session::Secret* findSecret(std::span<const session::Secret> secrets, std::string_view name) {
  const auto found =
      std::lower_bound(secrets.begin(), secrets.end(), name,
                       [](const session::Secret& s, std::string_view n) { return s.Name < n; });
  return found != secrets.end() && found->Name == name ? &*found : nullptr;
}

Status writeSecret(session::Session& session, const session::OpenedEnvironment& o,
                   const session::Secret* existing, std::string_view name, std::string_view value,
                   std::string_view note) {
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
  body.KeyVersion = o.env.KeyVersion;
  Result<vault::EncryptedItem> sealed =
      vault::encryptItemWithKey(o.key, o.env.ID, body.KeyVersion, body.ID, body.Revision, name, value, note);
  if (!sealed) return std::move(sealed).error();
  body.Ciphertext = std::move(sealed->Ciphertext);
  body.NameIndex = std::move(sealed->NameIndex);
  body.WrappedKey = std::move(sealed->WrappedKey);

  const api::Reply r = existing != nullptr
                           ? session.Client->call("PUT", itemsPath(o.env) + "/" + body.ID, &body, nullptr)
                           : session.Client->call("POST", itemsPath(o.env), &body, nullptr);
  return r.outcome;
}

}  // namespace bk::commands
