#include "session/secrets.h"

#include <algorithm>

#include "encoding/uuid.h"

namespace bk::session {

Result<std::vector<Secret>> secrets(Session& session, const Environment& env, std::span<const uint8_t> key) {
  if (!encoding::isUUID(env.ID)) return invalidIdentifier();
  std::string path = "/environments/" + env.ID + "/items";
  if (session.machine) path = "/machine" + path;

  // Each item is checked and decrypted as it is read, so no page is ever held as a list; what
  // failed to decrypt reaches the session only once every page has been read and checked.
  vault::ItemDecryptor decryptor(key, env.ID);
  std::vector<Secret> secrets;
  std::vector<std::string> unreadable;
  Status walked =
      session.Client->eachPage(path, 200, [&](std::string_view, const json::Node& root) -> Status {
        Status refused = ok();
        Status read = json::decodeEach<Item>(root, "items", [&](Item&& item) -> Status {
          if (!encoding::isUUID(item.ID)) return refused = invalidIdentifier();
          Result<vault::ItemData> data =
              decryptor.decrypt(item.KeyVersion, item.ID, item.Revision, item.WrappedKey, item.Ciphertext);
          if (!data) {
            unreadable.push_back(std::move(item.ID));
            return ok();
          }
          Secret& secret = secrets.emplace_back();
          static_cast<vault::ItemData&>(secret) = std::move(*data);
          secret.Item = std::move(item);
          return ok();
        });
        if (!refused) return refused;
        if (!read) return Error::wrap("unexpected response from server: ", read.error());
        return ok();
      });
  if (!walked) return walked.error();

  session.Unreadable.insert(session.Unreadable.end(), std::make_move_iterator(unreadable.begin()),
                            std::make_move_iterator(unreadable.end()));
  std::sort(secrets.begin(), secrets.end(), [](const Secret& a, const Secret& b) { return a.Name < b.Name; });
  return secrets;
}

}  // namespace bk::session
