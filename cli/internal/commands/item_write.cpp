/*
 * Creates, updates and deletes single encrypted secrets on the server, and reports truthfully when
 * the answer to a change is lost. openForWriting gives the opened environment, whose key and ID
 * the other steps use, and findSecret tells whether a name already exists, which decides between
 * create and update. writeSecret and deleteSecret wrap their request in a callable for
 * changeTruthfully, which sends it and, when the outcome is uncertain, has readBack compare the
 * server's item with the states before and after the change.
 */
#include "commands/item_write.h"

#include <algorithm>
#include <cstdint>
#include <functional>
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
  // Chosen on this side even for a new item, so that a create whose answer was lost can still be
  // looked up.
  std::string ID;
  int64_t KeyVersion = 0;
  std::string NameIndex;
  // 1 for a new item, otherwise one more than the revision being replaced.
  int64_t Revision = 0;
  std::string WrappedKey;
  static constexpr auto json_fields() {
    return std::tuple{
        json::Field{"ciphertext", &ItemWrite::Ciphertext}, json::Field{"id", &ItemWrite::ID},
        json::Field{"keyVersion", &ItemWrite::KeyVersion}, json::Field{"nameIndex", &ItemWrite::NameIndex},
        json::Field{"revision", &ItemWrite::Revision},     json::Field{"wrappedKey", &ItemWrite::WrappedKey}};
  }
};

// What reading an item back after a lost answer found.
enum class Found { kAsSent, kAsBefore, kOther };

// The item `id` as the server holds it now: as the write left it (`after`, revision and
// ciphertext; null for a delete), as it was before (`before`, null when it did not exist), or
// something else (someone else changed it meanwhile).
Result<Found> readBack(session::Session& session, const session::OpenedEnvironment& o, std::string_view id,
                       const ItemWrite* after, const session::Item* before) {
  Result<std::vector<session::Secret>> now = session::secrets(session, o.env, o.key);
  if (!now) return std::move(now).error();
  const auto held =
      std::find_if(now->begin(), now->end(), [&](const session::Secret& s) { return s.Item.ID == id; });
  const session::Item* item = held != now->end() ? &held->Item : nullptr;
  // The ciphertext is compared as well for a write, because the revision alone doesn't show whose
  // write it was: when revision 4 is being replaced, someone else may have stored their own
  // revision 5. A null ciphertext skips that comparison.
  const auto same = [](const session::Item* a, int64_t revision, const std::string* ciphertext) {
    return a != nullptr && a->Revision == revision && (ciphertext == nullptr || a->Ciphertext == *ciphertext);
  };
  // For a delete, a missing item counts as done, whoever removed it.
  if (after == nullptr ? item == nullptr : same(item, after->Revision, &after->Ciphertext))
    return Found::kAsSent;
  // For a create, a missing item means nothing was stored. An item that vanished during an update
  // matches neither test and ends as kOther.
  if (before == nullptr ? item == nullptr : same(item, before->Revision, nullptr)) return Found::kAsBefore;
  return Found::kOther;
}

// Sends a change; when its answer is lost, finds out from the server whether it was carried out,
// and sends it once more when it was not. `what` is "writing NAME" or "deleting NAME".
Status changeTruthfully(session::Session& session, const session::OpenedEnvironment& o, std::string_view id,
                        const ItemWrite* after, const session::Item* before,
                        const std::function<api::Reply()>& send, const std::string& name, std::ostream& err) {
  // Sends at most twice. Only a lost answer followed by finding the old state leads to a second
  // try, and that sends the same ID and revision again.
  for (int sent = 1;; ++sent) {
    const api::Reply r = send();
    if (r || !r.uncertain) return r.outcome;
    Result<Found> found = readBack(session, o, id, after, before);
    if (!found) {
      return Error(kOutcomeUnknown, r.error().message() + "; whether " + name + " was " +
                                        (after ? "written" : "deleted") +
                                        " could not be read back: " + found.error().message());
    }
    if (*found == Found::kAsSent) {
      err << "brindlekeep: the server's answer was lost, but reading back shows " << name << " was "
          << (after ? "written" : "deleted") << "\n";
      return ok();
    }
    if (*found == Found::kOther) {
      return Error(kOutcomeUnknown,
                   r.error().message() + "; " + name + " was changed by someone else meanwhile");
    }
    // Here the outcome is known, as the old state was read back after the second try, so this is a
    // plain error and not kOutcomeUnknown.
    if (sent == 2)
      return Error(r.error().message() + "; " + name + " was not " + (after ? "written" : "deleted"));
  }
}

}  // namespace

std::string itemsPath(const session::Environment& env) { return "/environments/" + env.ID + "/items"; }

Result<session::OpenedEnvironment> openForWriting(session::Session& session, const cmdline::Args& args,
                                                  std::ostream& err) {
  Result<session::OpenedEnvironment> o = open(session, args);
  if (!o) return o;
  // Checked before announce, so someone without a grant gets only this error.
  if (!o->env.MyGrant) {
    return Error("you need to be given access to " + text::sanitize(o->env.Name) + " to change its secrets");
  }
  session::announce(*o, noticesTo(args, err));
  return o;
}

std::string where(const session::OpenedEnvironment& o) {
  return text::sanitize(o.project.Name) + " / " + text::sanitize(o.env.Name);
}

// The list must be in ascending order of Name, or the binary search can miss an entry. lower_bound
// gives the first name not below the one sought, so looking for "B" among "A" and "C" lands on
// "C", hence the comparison at the end. The pointer refers into the caller's list and lasts only
// as long as that does.
const session::Secret* findSecret(std::span<const session::Secret> secrets, std::string_view name) {
  const auto found =
      std::lower_bound(secrets.begin(), secrets.end(), name,
                       [](const session::Secret& s, std::string_view n) { return s.Name < n; });
  return found != secrets.end() && found->Name == name ? &*found : nullptr;
}

Status writeSecret(session::Session& session, const session::OpenedEnvironment& o,
                   const session::Secret* existing, std::string_view name, std::string_view value,
                   std::string_view note, std::ostream& err) {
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
  // The ID, key version and revision go into the encryption as well as the body, so they must be
  // set first and not changed afterwards.
  Result<vault::EncryptedItem> sealed =
      vault::encryptItemWithKey(o.key, o.env.ID, body.KeyVersion, body.ID, body.Revision, name, value, note);
  if (!sealed) return std::move(sealed).error();
  body.Ciphertext = std::move(sealed->Ciphertext);
  body.NameIndex = std::move(sealed->NameIndex);
  body.WrappedKey = std::move(sealed->WrappedKey);

  // Holds references to body and o, which is fine because changeTruthfully makes its calls before
  // it returns.
  const auto send = [&] {
    return existing != nullptr ? session.Client->call("PUT", itemsPath(o.env) + "/" + body.ID, &body, nullptr)
                               : session.Client->call("POST", itemsPath(o.env), &body, nullptr);
  };
  return changeTruthfully(session, o, body.ID, &body, existing != nullptr ? &existing->Item : nullptr, send,
                          text::sanitize(name), err);
}

Status deleteSecret(session::Session& session, const session::OpenedEnvironment& o,
                    const session::Secret& existing, std::ostream& err) {
  const auto send = [&] {
    return session.Client->call("DELETE", itemsPath(o.env) + "/" + existing.Item.ID, nullptr, nullptr);
  };
  // The null stands for "no item afterwards", which also selects the word "deleted" in the
  // messages.
  return changeTruthfully(session, o, existing.Item.ID, nullptr, &existing.Item, send,
                          text::sanitize(existing.Name), err);
}

}  // namespace bk::commands
