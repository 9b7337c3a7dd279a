#include "session/secrets.h"

#include <algorithm>

#include "encoding/uuid.h"

namespace bk::session {
namespace {

struct ItemPage {
  std::vector<Item> Items;
  static constexpr auto json_fields() { return std::tuple{json::Field{"items", &ItemPage::Items}}; }
};

}  // namespace

Result<std::vector<Secret>> secrets(Session& session, const Environment& env, std::span<const uint8_t> key) {
  if (!encoding::isUUID(env.ID)) return invalidIdentifier();
  std::string path = "/environments/" + env.ID + "/items";
  if (session.machine) path = "/machine" + path;

  // Every page is fetched and every id checked before anything is decrypted.
  std::vector<Item> items;
  Status walked = session.Client->each(path, 200, [&](std::string_view raw) -> Status {
    ItemPage page;
    if (Status s = json::decode(raw, page); !s)
      return Error::wrap("unexpected response from server: ", s.error());
    for (const Item& item : page.Items) {
      if (!encoding::isUUID(item.ID)) return invalidIdentifier();
    }
    items.insert(items.end(), std::make_move_iterator(page.Items.begin()),
                 std::make_move_iterator(page.Items.end()));
    return ok();
  });
  if (!walked) return walked.error();

  vault::ItemDecryptor decryptor(key, env.ID);
  std::vector<Secret> secrets;
  secrets.reserve(items.size());
  for (Item& item : items) {
    Result<vault::ItemData> data =
        decryptor.decrypt(item.KeyVersion, item.ID, item.Revision, item.WrappedKey, item.Ciphertext);
    if (!data) {
      session.Unreadable.push_back(item.ID);
      continue;
    }
    Secret secret;
    static_cast<vault::ItemData&>(secret) = std::move(*data);
    secret.Item = std::move(item);
    secrets.push_back(std::move(secret));
  }
  std::sort(secrets.begin(), secrets.end(), [](const Secret& a, const Secret& b) { return a.Name < b.Name; });
  return secrets;
}

}  // namespace bk::session
