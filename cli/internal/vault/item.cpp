/*
 * Encrypts an item in two layers and opens it again. Writing makes a random item key, encrypts the
 * JSON content under it and wraps that key under one derived from the environment key; reading
 * unwraps first, then decrypts and parses. Each layer's binding is built from the caller's
 * identifiers, so reading must pass the same values as writing. One-off decryption goes through a
 * temporary ItemDecryptor, so both read paths share one implementation.
 */
#include "vault/item.h"

#include "encoding/base64.h"
#include "vault/binding.h"
#include "vault/errors.h"
#include "vault/kdf.h"
#include "vault/labels.h"
#include "vault/primitives.h"

namespace bk::vault {

Result<EncryptedItem> encryptItemWithKey(std::span<const uint8_t> environment_key,
                                         std::string_view environment_id, int64_t key_version,
                                         std::string_view item_id, int64_t revision, std::string_view name,
                                         std::string_view value, std::string_view note) {
  ItemData data{std::string(name), std::string(value), std::string(note)};
  std::string content = json::encode(data);
  // The encoded content now holds the value, so this copy is cleared at once.
  wipe(data.Value);

  SecretBytes item_key(kKeySize);
  randomBytes(item_key.span());
  EncryptedItem out;
  out.WrappedKey = encrypt(HKDF(environment_key, label::kItemKeyWrap), item_key,
                           makeBinding(label::kItemKey, {environment_id, key_version, item_id}));
  // The revision is bound here and not in the wrapped key; environment and key version are bound
  // only there.
  out.Ciphertext = encrypt(item_key, asBytes(content), makeBinding(label::kItemData, {item_id, revision}));
  wipe(content);
  out.NameIndex = nameIndex(environment_key, name);
  return out;
}

Result<ItemData> decryptItem(std::span<const uint8_t> environment_key, std::string_view environment_id,
                             int64_t key_version, std::string_view item_id, int64_t revision,
                             std::string_view wrapped_key, std::string_view ciphertext) {
  return ItemDecryptor(environment_key, environment_id)
      .decrypt(key_version, item_id, revision, wrapped_key, ciphertext);
}

std::string nameIndex(std::span<const uint8_t> environment_key, std::string_view name) {
  // A separate label keeps this key distinct from the one that wraps item keys.
  const SecretBytes index_key = HKDF(environment_key, label::kNameIndex);
  return encoding::encodeBase64(hmacSha256(index_key, asBytes(name)), encoding::Base64::kStandard);
}

// item_key_ starts empty and gets its key in decrypt before it is used.
ItemDecryptor::ItemDecryptor(std::span<const uint8_t> environment_key, std::string_view environment_id)
    : environment_id_(environment_id),
      wrapping_key_(HKDF(environment_key, label::kItemKeyWrap)),
      item_key_(std::span<const uint8_t>{}) {}

Result<ItemData> ItemDecryptor::decrypt(int64_t key_version, std::string_view item_id, int64_t revision,
                                        std::string_view wrapped_key, std::string_view ciphertext) {
  makeBindingInto(key_binding_, label::kItemKey, {environment_id_, key_version, item_id});
  Result<SecretBytes> item_key = wrapping_key_.decrypt(wrapped_key, key_binding_);
  // Returning here leaves the previous item's key in item_key_, but the next successful unwrap
  // replaces it before any content is decrypted.
  if (!item_key) return std::move(item_key).error();
  // An unwrapped key that is not 32 bytes leaves item_key_ unusable, so the content fails to
  // decrypt, as Decrypt refuses other key lengths.
  item_key_.setKey(*item_key);
  makeBindingInto(data_binding_, label::kItemData, {item_id, revision});
  Result<SecretBytes> content = item_key_.decrypt(ciphertext, data_binding_);
  if (!content) return std::move(content).error();
  ItemData data;
  // A view into content's buffer, valid only while content lives; decode fills data's own strings.
  const std::string_view text(reinterpret_cast<const char*>(content->data()), content->size());
  if (Status s = json::decode(text, data); !s) return s.error();
  return data;
}

}  // namespace bk::vault
