// Fetching and decrypting the stored secrets of one environment.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "errors/errors.h"
#include "json/json.h"
#include "session/projects.h"
#include "session/session.h"
#include "vault/item.h"

namespace bk::session {

// One stored secret as the server holds it.
struct Item {
  std::string ID;
  int64_t KeyVersion = 0;
  int64_t DataKeyVersion = 0;
  std::string WrappedKey;
  std::string Ciphertext;
  int64_t Revision = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"id", &Item::ID},
                      json::Field{"keyVersion", &Item::KeyVersion},
                      json::Field{"dataKeyVersion", &Item::DataKeyVersion},
                      json::Field{"wrappedKey", &Item::WrappedKey},
                      json::Field{"ciphertext", &Item::Ciphertext},
                      json::Field{"revision", &Item::Revision}};
  }
};

// A decrypted item: its Name, Value and Note, and the stored item it came from.
struct Secret : vault::ItemData {
  session::Item Item;
};

// Whether each Secret keeps its item's sealed texts (WrappedKey, Ciphertext) once they are opened.
// Commands that only read what was decrypted drop them: they are most of a large listing's memory.
enum class Sealed { kKept, kDropped };

// Every item of the environment (only its ID is read), decrypted with `key` and sorted by name in
// byte order. Items that do not decrypt are left out and their ids appended to
// session.Unreadable. Works in signed-in and token sessions.
Result<std::vector<Secret>> secrets(Session& session, const Environment& env, std::span<const uint8_t> key,
                                    Sealed sealed = Sealed::kKept);

// The same in two steps, for a caller that compares the listing (ids, key versions, revisions)
// with an earlier one before it opens anything: the items as the server lists them, every id
// checked, still sealed; then those items opened with `key` and sorted as secrets() sorts them,
// the ids of those that do not decrypt in `unreadable` (session.Unreadable is left alone).
Result<std::vector<Item>> sealedItems(Session& session, const Environment& env);
std::vector<Secret> openItems(std::vector<Item> items, const Environment& env, std::span<const uint8_t> key,
                              std::vector<std::string>& unreadable);

}  // namespace bk::session
