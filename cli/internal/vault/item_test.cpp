/*
 * Tests the item format from both sides: the exact JSON under the two layers, and the results of
 * decryptItem and a reused ItemDecryptor. The cases share one fixed environment key and fixed ids,
 * so a failure to decrypt comes from the identifier a case changes.
 */
#include "vault/item.h"

#include <gtest/gtest.h>

#include "vault/binding.h"
#include "vault/kdf.h"
#include "vault/labels.h"

namespace bk::vault {
namespace {

const std::vector<uint8_t> kEnvKey(32, 0x17);
constexpr std::string_view kEnv = "6f1c2a9e-3b4d-4e5f-8a6b-7c8d9e0f1a2b";
constexpr std::string_view kItem = "0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b";

// The item's plaintext bytes, opened layer by layer.
std::string contentOf(const EncryptedItem& item, int64_t key_version, int64_t revision) {
  // Opens the layers with the primitives and not decryptItem, so a matching mistake in writing and
  // reading would still show up in the JSON comparison.
  const auto item_key = decrypt(HKDF(kEnvKey, label::kItemKeyWrap), item.WrappedKey,
                                makeBinding(label::kItemKey, {kEnv, key_version, kItem}));
  // Returns a marker in place of the content, so a failed comparison names the layer that did not
  // open.
  if (!item_key) return "<wrapped key does not open>";
  const auto content = decrypt(*item_key, item.Ciphertext, makeBinding(label::kItemData, {kItem, revision}));
  if (!content) return "<content does not open>";
  return {content->data(), content->data() + content->size()};
}

TEST(Item, RoundTripWithAndWithoutNote) {
  struct Case {
    std::string name, value, note, json;
  };
  const Case cases[] = {
      {"API_KEY", "s3cr3t", "", R"({"name":"API_KEY","value":"s3cr3t"})"},
      {"DB", "a<b>&\n", "primary", R"({"name":"DB","value":"a\u003cb\u003e\u0026\n","note":"primary"})"},
      {"EMPTY", "", "", R"({"name":"EMPTY","value":""})"},
  };
  for (const Case& c : cases) {
    // Key version 3 and revision 2 differ on purpose: with equal numbers, swapping the two would
    // go unnoticed.
    const auto item = encryptItemWithKey(kEnvKey, kEnv, 3, kItem, 2, c.name, c.value, c.note);
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(contentOf(*item, 3, 2), c.json);
    const auto data = decryptItem(kEnvKey, kEnv, 3, kItem, 2, item->WrappedKey, item->Ciphertext);
    ASSERT_TRUE(data.ok()) << data.error().message();
    EXPECT_EQ(data->Name, c.name);
    EXPECT_EQ(data->Value, c.value);
    EXPECT_EQ(data->Note, c.note);
    EXPECT_EQ(item->NameIndex, nameIndex(kEnvKey, c.name));
  }
}

TEST(Item, SameContentTwiceGivesNewCiphertextsButTheSameNameIndex) {
  const auto a = encryptItemWithKey(kEnvKey, kEnv, 1, kItem, 1, "N", "v", "");
  const auto b = encryptItemWithKey(kEnvKey, kEnv, 1, kItem, 1, "N", "v", "");
  ASSERT_TRUE(a.ok() && b.ok());
  // Each call draws a fresh item key, so neither text repeats; the name index has no random input
  // and must.
  EXPECT_NE(a->WrappedKey, b->WrappedKey);
  EXPECT_NE(a->Ciphertext, b->Ciphertext);
  EXPECT_EQ(a->NameIndex, b->NameIndex);
  EXPECT_NE(nameIndex(std::vector<uint8_t>(32, 0x18), "N"), a->NameIndex);
}

TEST(Item, BoundToItsIdentifiers) {
  const auto item = encryptItemWithKey(kEnvKey, kEnv, 4, kItem, 7, "N", "v", "");
  ASSERT_TRUE(item.ok());
  struct Case {
    const char* why;
    std::string_view env;
    int64_t key_version;
    std::string_view item_id;
    int64_t revision;
  };
  // Each case changes one identifier. The wrong revision passes the key layer and fails at the
  // content; the other three already fail at the wrapped key. The message is the same either way.
  const Case cases[] = {
      {"other revision", kEnv, 4, kItem, 8},
      {"other key version", kEnv, 5, kItem, 7},
      {"other item", kEnv, 4, "0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2c", 7},
      {"other environment", "6f1c2a9e-3b4d-4e5f-8a6b-7c8d9e0f1a2c", 4, kItem, 7},
  };
  for (const Case& c : cases) {
    const auto data =
        decryptItem(kEnvKey, c.env, c.key_version, c.item_id, c.revision, item->WrappedKey, item->Ciphertext);
    ASSERT_FALSE(data.ok()) << c.why;
    EXPECT_EQ(data.error().message(), "vault: decryption failed") << c.why;
  }
}

TEST(Item, DecryptorServesManyItemsOfOneEnvironment) {
  ItemDecryptor decryptor(kEnvKey, kEnv);
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "N" + std::to_string(i);
    const auto item = encryptItemWithKey(kEnvKey, kEnv, 2, kItem, i, name, "v", "");
    ASSERT_TRUE(item.ok());
    const auto data = decryptor.decrypt(2, kItem, i, item->WrappedKey, item->Ciphertext);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(data->Name, name);
    // Revision i + 1 unwraps the key but fails on the content. The next round then shows that a
    // failed call leaves the decryptor usable: revision 2 fails in round one and opens in round
    // two.
    EXPECT_FALSE(decryptor.decrypt(2, kItem, i + 1, item->WrappedKey, item->Ciphertext).ok());
  }
}

}  // namespace
}  // namespace bk::vault
