// Every vault operation against the interoperability cases made by an independent implementation
// of the service side: positive cases give the stated values, negative ones the exact error.
// (signInLink and signIn belong to the sign-in command and are tested there.)
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "encoding/base64.h"
#include "encoding/hex.h"
#include "testing/vectors.h"
#include "vault/binding.h"
#include "vault/device.h"
#include "vault/envelope.h"
#include "vault/grants.h"
#include "vault/identity.h"
#include "vault/internal.h"
#include "vault/item.h"
#include "vault/kdf.h"
#include "vault/machine.h"
#include "vault/sealed_box.h"

namespace bk::vault {
namespace {

using encoding::EncodeHex;
using simdjson::dom::element;
using testsupport::BytesOf;
using testsupport::Hex;
using testsupport::Text;

element operations() { return testsupport::LoadVectors("vectors/interop/public.json").root["operations"]; }

// Runs `check(input, expect)` for every case of `operation`, each traced by its id.
void forEachCase(std::string_view operation, const std::function<void(element, element)>& check) {
  size_t count = 0;
  for (element c : operations()[operation]["cases"].get_array()) {
    SCOPED_TRACE(Text(c["id"]));
    check(c["input"], c["expect"]);
    ++count;
  }
  EXPECT_GT(count, 0u) << operation;
}

element caseById(std::string_view id) {
  const std::string_view operation = id.substr(0, id.find('/'));
  for (element c : operations()[operation]["cases"].get_array()) {
    if (std::string_view(c["id"]) == id) return c;
  }
  throw std::runtime_error("no case " + std::string(id));
}

bool expectsSuccess(element expect) { return bool(expect["ok"]); }

// A failed result must carry the expected message (null: any message).
template <class T>
void expectFailure(const Result<T>& result, element expect) {
  ASSERT_FALSE(result.ok());
  if (!expect["error"].is_null()) {
    EXPECT_EQ(result.error().message(), Text(expect["error"]));
  }
}

template <class T>
void expectOk(const Result<T>& result) {
  ASSERT_TRUE(result.ok()) << result.error().message();
}

// Key material is compared without printing it.
void expectBytes(std::span<const uint8_t> actual, element expected_hex) {
  const auto expected = Hex(expected_hex);
  EXPECT_TRUE(std::equal(actual.begin(), actual.end(), expected.begin(), expected.end()));
}

// A binding from its { label, fields } form; the texts live in `storage`.
std::vector<BindingField> fieldsOf(element binding, std::vector<std::string>& storage) {
  auto array = binding["fields"].get_array();
  storage.reserve(array.size());
  std::vector<BindingField> fields;
  for (element f : array) {
    if (f.is_string()) {
      storage.push_back(Text(f));
      fields.emplace_back(std::string_view(storage.back()));
    } else {
      fields.emplace_back(int64_t(f));
    }
  }
  return fields;
}

std::string bindingOf(element input) {
  const auto bytes = Hex(input["bindingHex"]);
  return {bytes.begin(), bytes.end()};
}

template <class R>
R decodeRecord(element e) {
  R record;
  const Status s = json::Decode(simdjson::minify(e), record);
  if (!s) throw std::runtime_error("record does not read: " + s.error().message());
  return record;
}

Vault vaultOf(element v) {
  Vault vault;
  vault.UserID = Text(v["userId"]);
  vault.EncryptionKey = X25519PrivateKey(Hex(v["encryptionPrivateKeyHex"]));
  return vault;
}

TEST(Interop, Binding) {
  forEachCase("binding", [](element input, element expect) {
    std::vector<std::string> storage;
    const auto fields = fieldsOf(input, storage);
    const std::string label = Text(input["label"]);
    if (expectsSuccess(expect)) {
      EXPECT_EQ(EncodeHex(AsBytes(Binding(label, fields))), Text(expect["hex"]));
    } else {
      ASSERT_TRUE(bool(expect["programmingError"]));
      EXPECT_DEATH(Binding(label, fields), Text(expect["error"]));
    }
  });
}

TEST(Interop, Hkdf) {
  forEachCase("hkdf", [](element input, element expect) {
    expectBytes(HKDF(Hex(input["keyHex"]), Text(input["label"])), expect["hex"]);
  });
}

TEST(Interop, Decrypt) {
  forEachCase("decrypt", [](element input, element expect) {
    const auto result = Decrypt(Hex(input["keyHex"]), Text(input["envelope"]), bindingOf(input));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["plaintextHex"]);
  });
}

TEST(Interop, Open) {
  forEachCase("open", [](element input, element expect) {
    const PrivateKey key = X25519PrivateKey(Hex(input["privateKeyHex"]));
    const auto result = Open(key.get(), Text(input["sealed"]), bindingOf(input));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["plaintextHex"]);
  });
}

TEST(Interop, Base32) {
  forEachCase("base32", [](element input, element expect) {
    EXPECT_EQ(Base32(Hex(input["hex"])), Text(expect["text"]));
  });
}

TEST(Interop, Fingerprint) {
  forEachCase("fingerprint", [](element input, element expect) {
    const auto result = Fingerprint(Text(input["signingPublicKey"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    EXPECT_EQ(*result, Text(expect["fingerprint"]));
  });
}

TEST(Interop, DeviceCode) {
  forEachCase("deviceCode", [](element input, element expect) {
    EXPECT_EQ(DeviceCode(Hex(input["publicKeyHex"])), Text(expect["code"]));
  });
}

TEST(Interop, UnlockWithPrivateKeys) {
  forEachCase("unlockWithPrivateKeys", [](element input, element expect) {
    const auto document = encoding::DecodeBase64(Text(input["privateKeys"]), encoding::Base64::kStandard);
    ASSERT_TRUE(document.has_value());
    const std::string public_key = Text(input["keys"]["publicKey"]);
    const std::string signing_public_key = Text(input["keys"]["signingPublicKey"]);
    const std::string key_binding_signature = Text(input["keys"]["keyBindingSignature"]);
    const auto result = UnlockWithPrivateKeys(Text(input["userId"]), *document,
                                              {public_key, signing_public_key, key_binding_signature});
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    EXPECT_EQ(result->UserID, Text(expect["userId"]));
    expectBytes(RawPrivateKey(result->EncryptionKey.get()), expect["encryptionPrivateKeyHex"]);
    expectBytes(result->SigningKey, expect["signingPrivateKeyHex"]);
  });
}

TEST(Interop, GrantMessage) {
  forEachCase("grantMessage", [](element input, element expect) {
    const auto result = grantMessage(bindingOf(input), Text(input["sealed"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    EXPECT_EQ(EncodeHex(*result), Text(expect["hex"]));
  });
}

TEST(Interop, EnvironmentGrant) {
  forEachCase("environmentGrant", [](element input, element expect) {
    const Vault vault = vaultOf(input["vault"]);
    const auto result = vault.OpenEnvironmentGrant(decodeRecord<Identity>(input["signer"]),
                                                   Text(input["environmentId"]), int64_t(input["keyVersion"]),
                                                   Text(input["sealed"]), Text(input["signature"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["keyHex"]);
  });
}

TEST(Interop, OrgKeyGrant) {
  forEachCase("orgKeyGrant", [](element input, element expect) {
    const Vault vault = vaultOf(input["vault"]);
    const auto result =
        vault.OpenOrgKey(decodeRecord<Identity>(input["signer"]), Text(input["organizationId"]),
                         int64_t(input["orgKeyVersion"]), Text(input["sealed"]), Text(input["signature"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["keyHex"]);
  });
}

TEST(Interop, OrgPrivateKey) {
  forEachCase("orgPrivateKey", [](element input, element expect) {
    const auto result = OpenOrgPrivateKey(Hex(input["teamKeyHex"]), Text(input["organizationId"]),
                                          int64_t(input["orgKeyVersion"]), Text(input["wrappedPrivateKey"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(RawPrivateKey(result->get()), expect["privateKeyHex"]);
  });
}

TEST(Interop, Escrow) {
  forEachCase("escrow", [](element input, element expect) {
    const PrivateKey team = X25519PrivateKey(Hex(input["teamPrivateKeyHex"]));
    const auto result = OpenEnvironmentEscrow(team.get(), decodeRecord<Identity>(input["signer"]),
                                              Text(input["organizationId"]), int64_t(input["orgKeyVersion"]),
                                              Text(input["environmentId"]), int64_t(input["keyVersion"]),
                                              Text(input["sealed"]), Text(input["signature"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["keyHex"]);
  });
}

// The organization cases fit together: the team key of the grant unwraps the team private key,
// which opens the escrow.
TEST(Interop, OrganizationPathRunsAsOneChain) {
  const element grant = caseById("orgKeyGrant/valid")["input"];
  const element wrapped = caseById("orgPrivateKey/valid")["input"];
  const element escrow = caseById("escrow/valid");
  const Vault vault = vaultOf(grant["vault"]);
  const auto team_key =
      vault.OpenOrgKey(decodeRecord<Identity>(grant["signer"]), Text(grant["organizationId"]),
                       int64_t(grant["orgKeyVersion"]), Text(grant["sealed"]), Text(grant["signature"]));
  expectOk(team_key);
  const auto team_private =
      OpenOrgPrivateKey(*team_key, Text(wrapped["organizationId"]), int64_t(wrapped["orgKeyVersion"]),
                        Text(wrapped["wrappedPrivateKey"]));
  expectOk(team_private);
  const element in = escrow["input"];
  const auto key = OpenEnvironmentEscrow(team_private->get(), decodeRecord<Identity>(in["signer"]),
                                         Text(in["organizationId"]), int64_t(in["orgKeyVersion"]),
                                         Text(in["environmentId"]), int64_t(in["keyVersion"]),
                                         Text(in["sealed"]), Text(in["signature"]));
  expectOk(key);
  expectBytes(*key, escrow["expect"]["keyHex"]);
}

TEST(Interop, ItemDataWriterBytes) {
  forEachCase("itemData", [](element input, element expect) {
    const ItemData data{Text(input["name"]), Text(input["value"]), Text(input["note"])};
    EXPECT_EQ(EncodeHex(AsBytes(json::Encode(data))), Text(expect["jsonHex"]));
  });
}

TEST(Interop, DecryptItem) {
  forEachCase("decryptItem", [](element input, element expect) {
    const auto key = Hex(input["environmentKeyHex"]);
    const std::string environment_id = Text(input["environmentId"]);
    const int64_t key_version = input["keyVersion"], revision = input["revision"];
    const std::string item_id = Text(input["itemId"]), wrapped = Text(input["wrappedKey"]);
    const std::string ciphertext = Text(input["ciphertext"]);
    const auto result = DecryptItem(key, environment_id, key_version, item_id, revision, wrapped, ciphertext);
    // The per-environment decryptor gives the same outcome, message included.
    ItemDecryptor decryptor(key, environment_id);
    const auto cached = decryptor.Decrypt(key_version, item_id, revision, wrapped, ciphertext);
    ASSERT_EQ(result.ok(), cached.ok());
    if (!expectsSuccess(expect)) {
      expectFailure(result, expect);
      EXPECT_EQ(result.error().message(), cached.error().message());
      return;
    }
    expectOk(result);
    for (const auto* r : {&*result, &*cached}) {
      EXPECT_EQ(r->Name, Text(expect["name"]));
      EXPECT_EQ(r->Value, Text(expect["value"]));
      EXPECT_EQ(r->Note, Text(expect["note"]));
    }
  });
}

TEST(Interop, NameIndex) {
  forEachCase("nameIndex", [](element input, element expect) {
    EXPECT_EQ(NameIndex(Hex(input["environmentKeyHex"]), Text(input["name"])), Text(expect["nameIndex"]));
  });
}

TEST(Interop, ParseMachineToken) {
  forEachCase("parseMachineToken", [](element input, element expect) {
    const auto result = ParseMachineToken(Text(input["text"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    EXPECT_TRUE(result->AuthToken == Text(expect["authToken"]));
    expectBytes(RawPrivateKey(result->privateKey.get()), expect["privateKeyHex"]);
    expectBytes(X25519PublicKey(result->privateKey.get()), expect["publicKeyHex"]);
    expectBytes(result->creatorKey, expect["creatorKeyHex"]);
  });
}

TEST(Interop, MachineLinkProof) {
  forEachCase("machineLinkProof", [](element input, element expect) {
    const auto result =
        machineLinkProof(Hex(input["previousKeyHex"]), bindingOf(input), Text(input["sealed"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    EXPECT_EQ(EncodeHex(*result), Text(expect["proofHex"]));
  });
}

TEST(Interop, MachineChain) {
  forEachCase("machineChain", [](element input, element expect) {
    const auto token = ParseMachineToken(Text(input["token"]));
    expectOk(token);
    std::vector<MachineStep> chain;
    for (element step : input["chain"].get_array()) chain.push_back(decodeRecord<MachineStep>(step));
    const auto result =
        token->OpenEnvironment(Text(input["tokenId"]), Text(input["creatorUserId"]),
                               Text(input["environmentId"]), int64_t(input["currentKeyVersion"]), chain);
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["keyHex"]);
  });
}

TEST(Interop, OpenDeviceKeys) {
  forEachCase("openDeviceKeys", [](element input, element expect) {
    const PrivateKey device = X25519PrivateKey(Hex(input["devicePrivateKeyHex"]));
    const auto result = OpenDeviceKeys(device.get(), Text(input["requestId"]), Text(input["sealed"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["plaintextHex"]);
  });
}

TEST(Interop, PinCheck) {
  forEachCase("pinCheck", [](element input, element expect) {
    EXPECT_EQ(PinCheck(Hex(input["keyHex"])), Text(expect["checkValue"]));
  });
}

// A set made from another seed may add operations: none may pass by going unnoticed.
TEST(Interop, EveryOperationIsCovered) {
  const std::set<std::string_view> covered = {"binding",
                                              "hkdf",
                                              "decrypt",
                                              "open",
                                              "base32",
                                              "fingerprint",
                                              "deviceCode",
                                              "unlockWithPrivateKeys",
                                              "grantMessage",
                                              "environmentGrant",
                                              "orgKeyGrant",
                                              "orgPrivateKey",
                                              "escrow",
                                              "itemData",
                                              "decryptItem",
                                              "nameIndex",
                                              "parseMachineToken",
                                              "machineLinkProof",
                                              "machineChain",
                                              "openDeviceKeys",
                                              "pinCheck"};
  const std::set<std::string_view> elsewhere = {"signInLink", "signIn"};
  for (auto [name, _] : operations().get_object()) {
    EXPECT_TRUE(covered.count(name) || elsewhere.count(name)) << "untested operation " << name;
  }
}

TEST(Interop, FileAssumesThisBuildsTokenPrefixAndLabelPrefix) {
  const element constants = testsupport::LoadVectors("vectors/interop/public.json").root["constants"];
  EXPECT_EQ(Text(constants["labelPrefix"]), kLabelPrefix);
  EXPECT_EQ(Text(constants["alphabet32"]), kAlphabet32);
}

}  // namespace
}  // namespace bk::vault
