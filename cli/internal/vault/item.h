// Items: each secret has its own random item key, wrapped under a key derived from the
// environment key; the item's JSON content is encrypted under the item key. Both layers are bound
// to the item's identifiers. The name index is a keyed digest of the name sent with every write.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "errors/errors.h"
#include "json/json.h"
#include "vault/envelope.h"
#include "vault/secret_bytes.h"

namespace bk::vault {

// The plaintext content of an item.
struct ItemData {
  std::string Name;
  std::string Value;
  std::string Note;

  static constexpr auto json_fields() {
    return std::tuple{json::Field{"name", &ItemData::Name}, json::Field{"value", &ItemData::Value},
                      json::OmitEmpty{"note", &ItemData::Note}};
  }
};

// The three texts an item write sends.
struct EncryptedItem {
  std::string WrappedKey;
  std::string Ciphertext;
  std::string NameIndex;
};

Result<EncryptedItem> encryptItemWithKey(std::span<const uint8_t> environment_key,
                                         std::string_view environment_id, int64_t key_version,
                                         std::string_view item_id, int64_t revision, std::string_view name,
                                         std::string_view value, std::string_view note);

// "vault: decryption failed" when either layer does not open; the JSON reader's error when the
// content is not item JSON. Never a partly decrypted item.
Result<ItemData> decryptItem(std::span<const uint8_t> environment_key, std::string_view environment_id,
                             int64_t key_version, std::string_view item_id, int64_t revision,
                             std::string_view wrapped_key, std::string_view ciphertext);

// Standard padded base64 of HMAC-SHA-256 of the name under the environment's name-index key.
std::string nameIndex(std::span<const uint8_t> environment_key, std::string_view name);

// DecryptItem for the many items of one environment key: derives and expands the wrapping key
// once. Gives exactly DecryptItem's results. One thread at a time.
class ItemDecryptor {
 public:
  ItemDecryptor(std::span<const uint8_t> environment_key, std::string_view environment_id);

  Result<ItemData> decrypt(int64_t key_version, std::string_view item_id, int64_t revision,
                           std::string_view wrapped_key, std::string_view ciphertext);

 private:
  std::string environment_id_;
  EnvelopeKey wrapping_key_;
  EnvelopeKey item_key_;                    // re-keyed for every item, so its cipher context is made once
  std::string key_binding_, data_binding_;  // rebuilt for every item in the same memory
};

}  // namespace bk::vault
