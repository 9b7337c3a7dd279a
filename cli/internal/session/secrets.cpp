#include "session/secrets.h"

#include <algorithm>

#include "encoding/uuid.h"

namespace bk::session {
namespace {

// Sorts indices, then moves each secret into place once, following the permutation's cycles:
// a secret is six strings, costly to swap around, and a second vector would double the peak.
// Stable, so secrets of one name stay in the order the server sent them.
void sortByName(std::vector<Secret>& secrets) {
  const auto byName = [](const Secret& a, const Secret& b) { return a.Name < b.Name; };
  if (std::is_sorted(secrets.begin(), secrets.end(), byName)) return;
  std::vector<size_t> from(secrets.size());  // from[i]: where the secret that belongs at i is now
  for (size_t i = 0; i < from.size(); ++i) from[i] = i;
  std::stable_sort(from.begin(), from.end(),
                   [&](size_t a, size_t b) { return secrets[a].Name < secrets[b].Name; });
  for (size_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    Secret held = std::move(secrets[start]);
    size_t at = start;
    while (from[at] != start) {
      const size_t next = from[at];
      secrets[at] = std::move(secrets[next]);
      from[at] = at;
      at = next;
    }
    secrets[at] = std::move(held);
    from[at] = at;
  }
}

std::string itemsPath(const Session& session, const Environment& env) {
  std::string path = "/environments/" + env.ID + "/items";
  if (session.machine) path = "/machine" + path;
  return path;
}

}  // namespace

Result<std::vector<Secret>> secrets(Session& session, const Environment& env, std::span<const uint8_t> key,
                                    Sealed sealed) {
  if (!encoding::isUUID(env.ID)) return invalidIdentifier();
  const std::string path = itemsPath(session, env);

  // Each item is checked and decrypted as it is read, so no page is ever held as a list; what
  // failed to decrypt reaches the session only once every page has been read and checked.
  vault::ItemDecryptor decryptor(key, env.ID);
  std::vector<Secret> secrets;
  // Room for the items the environment says it holds, so the list is not copied as it grows
  // (twice its size in fresh memory). A wrong count costs only that growth; the cap keeps a
  // hostile one from reserving much address space, and nothing is touched until it is used.
  constexpr int64_t kMostReserved = 1 << 18;
  secrets.reserve(static_cast<size_t>(std::clamp<int64_t>(env.ItemCount, 0, kMostReserved)));
  std::vector<std::string> unreadable;
  Status walked = session.Client->eachElement<Item>(path, 200, "items", [&](Item&& item) -> Status {
    if (!encoding::isUUID(item.ID)) return invalidIdentifier();
    Result<vault::ItemData> data =
        decryptor.decrypt(item.KeyVersion, item.ID, item.Revision, item.WrappedKey, item.Ciphertext);
    if (!data) {
      unreadable.push_back(std::move(item.ID));
      return ok();
    }
    Secret& secret = secrets.emplace_back();
    static_cast<vault::ItemData&>(secret) = std::move(*data);
    if (sealed == Sealed::kDropped) {
      // Swapped out, not assigned: assigning an empty string keeps the memory.
      std::string().swap(item.WrappedKey);
      std::string().swap(item.Ciphertext);
    }
    secret.Item = std::move(item);
    return ok();
  });
  if (!walked) return walked.error();

  session.Unreadable.insert(session.Unreadable.end(), std::make_move_iterator(unreadable.begin()),
                            std::make_move_iterator(unreadable.end()));
  sortByName(secrets);
  return secrets;
}

Result<std::vector<Item>> sealedItems(Session& session, const Environment& env) {
  if (!encoding::isUUID(env.ID)) return invalidIdentifier();
  std::vector<Item> items;
  Status walked =
      session.Client->eachElement<Item>(itemsPath(session, env), 200, "items", [&](Item&& item) -> Status {
        if (!encoding::isUUID(item.ID)) return invalidIdentifier();
        items.push_back(std::move(item));
        return ok();
      });
  if (!walked) return walked.error();
  return items;
}

std::vector<Secret> openItems(std::vector<Item> items, const Environment& env, std::span<const uint8_t> key,
                              std::vector<std::string>& unreadable) {
  vault::ItemDecryptor decryptor(key, env.ID);
  std::vector<Secret> secrets;
  secrets.reserve(items.size());
  for (Item& item : items) {
    Result<vault::ItemData> data =
        decryptor.decrypt(item.KeyVersion, item.ID, item.Revision, item.WrappedKey, item.Ciphertext);
    if (!data) {
      unreadable.push_back(std::move(item.ID));
      continue;
    }
    Secret& secret = secrets.emplace_back();
    static_cast<vault::ItemData&>(secret) = std::move(*data);
    secret.Item = std::move(item);
  }
  sortByName(secrets);
  return secrets;
}

}  // namespace bk::session
