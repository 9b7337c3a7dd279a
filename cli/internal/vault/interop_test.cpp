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

using encoding::encodeHex;
using testsupport::bytesOf;
using testsupport::Element;
using testsupport::hex;
using testsupport::textOf;

// The cases are grouped by operation name; each has an id, an input and an expect object.
Element operations() { return testsupport::loadVectors("vectors/interop/public.json").root["operations"]; }

// Runs `check(input, expect)` for every case of `operation`, each traced by its id.
void forEachCase(std::string_view operation, const std::function<void(Element, Element)>& check) {
  size_t count = 0;
  for (Element c : operations()[operation]["cases"].array()) {
    SCOPED_TRACE(textOf(c["id"]));
    // An ASSERT that fails inside the check returns from the check alone, so the remaining cases
    // still run.
    check(c["input"], c["expect"]);
    ++count;
  }
  // Without this, an operation whose case list is empty would pass with nothing checked.
  EXPECT_GT(count, 0u) << operation;
}

// The part of the id before the slash names the operation: "escrow/valid" is looked up among the
// cases of "escrow".
Element caseById(std::string_view id) {
  const std::string_view operation = id.substr(0, id.find('/'));
  for (Element c : operations()[operation]["cases"].array()) {
    if (std::string_view(c["id"]) == id) return c;
  }
  // An unknown id throws, which fails the calling test, instead of handing back an element that
  // belongs to no case.
  throw std::runtime_error("no case " + std::string(id));
}

bool expectsSuccess(Element expect) { return bool(expect["ok"]); }

// A failed result must carry the expected message (null: any message).
template <class T>
void expectFailure(const Result<T>& result, Element expect) {
  // Leaves this helper at once on an unexpected success, since there is then no error whose
  // message could be compared.
  ASSERT_FALSE(result.ok());
  if (!expect["error"].isNull()) {
    EXPECT_EQ(result.error().message(), textOf(expect["error"]));
  }
}

template <class T>
void expectOk(const Result<T>& result) {
  // The streamed part is evaluated only when the assertion fails, so error() is not called on a
  // good result.
  ASSERT_TRUE(result.ok()) << result.error().message();
}

// Key material is compared without printing it.
void expectBytes(std::span<const uint8_t> actual, Element expected_hex) {
  const auto expected = hex(expected_hex);
  // The four-iterator form also compares lengths, so a key that is cut short or has extra bytes
  // fails.
  EXPECT_TRUE(std::equal(actual.begin(), actual.end(), expected.begin(), expected.end()));
}

// A binding from its { label, fields } form; the texts live in `storage`.
std::vector<BindingField> fieldsOf(Element binding, std::vector<std::string>& storage) {
  auto array = binding["fields"].array();
  // The fields are built from views into storage, so it must not reallocate while the loop adds
  // strings; moving a short string would leave its view dangling. The count is an upper limit, as
  // integer fields take no slot. The caller must keep storage alive for as long as it uses the
  // fields.
  storage.reserve(array.size());
  std::vector<BindingField> fields;
  for (Element f : array) {
    if (f.isString()) {
      storage.push_back(textOf(f));
      fields.emplace_back(std::string_view(storage.back()));
    } else {
      fields.emplace_back(int64_t(f));
    }
  }
  return fields;
}

// The vectors give the binding in hex, and the string is built from a byte range, so zero bytes
// inside it are kept and do not end it.
std::string bindingOf(Element input) {
  const auto bytes = hex(input["bindingHex"]);
  return {bytes.begin(), bytes.end()};
}

// Throws on a record that does not read, because an ASSERT can only be used in a function that
// returns void. The exception fails the running test.
template <class R>
R decodeRecord(Element e) {
  R record;
  const Status s = json::decode(e.json(), record);
  if (!s) throw std::runtime_error("record does not read: " + s.error().message());
  return record;
}

// Only the user id and the encryption key are filled in. The grant openers read nothing else from
// the vault, so the signing key stays empty.
Vault vaultOf(Element v) {
  Vault vault;
  vault.UserID = textOf(v["userId"]);
  vault.EncryptionKey = x25519PrivateKey(hex(v["encryptionPrivateKeyHex"]));
  return vault;
}

TEST(Interop, Binding) {
  forEachCase("binding", [](Element input, Element expect) {
    std::vector<std::string> storage;
    const auto fields = fieldsOf(input, storage);
    const std::string label = textOf(input["label"]);
    if (expectsSuccess(expect)) {
      EXPECT_EQ(encodeHex(asBytes(makeBinding(label, fields))), textOf(expect["hex"]));
    } else {
      // A binding that cannot be built ends the process and returns no error. The case must
      // therefore be marked as a programming error, and its error text is used as the pattern for
      // what the dying process prints.
      ASSERT_TRUE(bool(expect["programmingError"]));
      EXPECT_DEATH(makeBinding(label, fields), textOf(expect["error"]));
    }
  });
}

// HKDF returns the bytes themselves and not a Result, so these cases have no failure branch.
TEST(Interop, Hkdf) {
  forEachCase("hkdf", [](Element input, Element expect) {
    expectBytes(HKDF(hex(input["keyHex"]), textOf(input["label"])), expect["hex"]);
  });
}

TEST(Interop, Decrypt) {
  forEachCase("decrypt", [](Element input, Element expect) {
    const auto result = decrypt(hex(input["keyHex"]), textOf(input["envelope"]), bindingOf(input));
    // expectFailure returns void, so this one statement both checks the error and leaves the
    // lambda before the result is dereferenced. The tests below use the same form.
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["plaintextHex"]);
  });
}

TEST(Interop, Open) {
  forEachCase("open", [](Element input, Element expect) {
    const PrivateKey key = x25519PrivateKey(hex(input["privateKeyHex"]));
    // This is the vault's own open, which takes the sealed box as text and a binding, not the
    // lower-level function of the same name in hpke.
    const auto result = open(key.get(), textOf(input["sealed"]), bindingOf(input));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["plaintextHex"]);
  });
}

TEST(Interop, Base32) {
  forEachCase("base32", [](Element input, Element expect) {
    EXPECT_EQ(base32(hex(input["hex"])), textOf(expect["text"]));
  });
}

TEST(Interop, Fingerprint) {
  forEachCase("fingerprint", [](Element input, Element expect) {
    const auto result = fingerprint(textOf(input["signingPublicKey"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    EXPECT_EQ(*result, textOf(expect["fingerprint"]));
  });
}

TEST(Interop, DeviceCode) {
  forEachCase("deviceCode", [](Element input, Element expect) {
    EXPECT_EQ(deviceCode(hex(input["publicKeyHex"])), textOf(expect["code"]));
  });
}

TEST(Interop, UnlockWithPrivateKeys) {
  forEachCase("unlockWithPrivateKeys", [](Element input, Element expect) {
    // Decoding the document is preparation and not part of what is tested, so a failure here is an
    // assertion and never an expected outcome.
    const auto document = encoding::decodeBase64(textOf(input["privateKeys"]), encoding::Base64::kStandard);
    ASSERT_TRUE(document.has_value());
    // AccountPublicKeys holds only views, so the three texts are kept in named strings that
    // outlive the call.
    const std::string public_key = textOf(input["keys"]["publicKey"]);
    const std::string signing_public_key = textOf(input["keys"]["signingPublicKey"]);
    const std::string key_binding_signature = textOf(input["keys"]["keyBindingSignature"]);
    const auto result = unlockWithPrivateKeys(textOf(input["userId"]), *document,
                                              {public_key, signing_public_key, key_binding_signature});
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    EXPECT_EQ(result->UserID, textOf(expect["userId"]));
    expectBytes(rawPrivateKey(result->EncryptionKey.get()), expect["encryptionPrivateKeyHex"]);
    // Compares all 64 bytes, so the order of seed and public key is checked along with their
    // values.
    expectBytes(result->SigningKey, expect["signingPrivateKeyHex"]);
  });
}

// Checks the signed bytes on their own. When the grant cases fail as well, this tells a wrongly
// built message apart from a wrong signature check or box.
TEST(Interop, GrantMessage) {
  forEachCase("grantMessage", [](Element input, Element expect) {
    const auto result = grantMessage(bindingOf(input), textOf(input["sealed"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    EXPECT_EQ(encodeHex(*result), textOf(expect["hex"]));
  });
}

// The signer is read through the same JSON field mapping that Identity defines, so a renamed field
// would show up here too.
TEST(Interop, EnvironmentGrant) {
  forEachCase("environmentGrant", [](Element input, Element expect) {
    const Vault vault = vaultOf(input["vault"]);
    const auto result = vault.openEnvironmentGrant(
        decodeRecord<Identity>(input["signer"]), textOf(input["environmentId"]), int64_t(input["keyVersion"]),
        textOf(input["sealed"]), textOf(input["signature"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["keyHex"]);
  });
}

// The vectors' orgKeyVersion is what the code calls the team key version.
TEST(Interop, OrgKeyGrant) {
  forEachCase("orgKeyGrant", [](Element input, Element expect) {
    const Vault vault = vaultOf(input["vault"]);
    const auto result = vault.openOrgKey(decodeRecord<Identity>(input["signer"]),
                                         textOf(input["organizationId"]), int64_t(input["orgKeyVersion"]),
                                         textOf(input["sealed"]), textOf(input["signature"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["keyHex"]);
  });
}

TEST(Interop, OrgPrivateKey) {
  forEachCase("orgPrivateKey", [](Element input, Element expect) {
    const auto result =
        openOrgPrivateKey(hex(input["teamKeyHex"]), textOf(input["organizationId"]),
                          int64_t(input["orgKeyVersion"]), textOf(input["wrappedPrivateKey"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    // The raw private key is compared, not its PKCS#8 form, so the case covers unwrapping, parsing
    // and the key type check together.
    expectBytes(rawPrivateKey(result->get()), expect["privateKeyHex"]);
  });
}

TEST(Interop, Escrow) {
  forEachCase("escrow", [](Element input, Element expect) {
    const PrivateKey team = x25519PrivateKey(hex(input["teamPrivateKeyHex"]));
    // The arguments include two versions of the same integer type, the team key's and then the
    // environment key's. The compiler would accept them swapped, but the binding would differ and
    // the valid case would fail.
    const auto result = openEnvironmentEscrow(
        team.get(), decodeRecord<Identity>(input["signer"]), textOf(input["organizationId"]),
        int64_t(input["orgKeyVersion"]), textOf(input["environmentId"]), int64_t(input["keyVersion"]),
        textOf(input["sealed"]), textOf(input["signature"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["keyHex"]);
  });
}

// The organization cases fit together: the team key of the grant unwraps the team private key,
// which opens the escrow.
TEST(Interop, OrganizationPathRunsAsOneChain) {
  const Element grant = caseById("orgKeyGrant/valid")["input"];
  const Element wrapped = caseById("orgPrivateKey/valid")["input"];
  const Element escrow = caseById("escrow/valid");
  const Vault vault = vaultOf(grant["vault"]);
  const auto team_key =
      vault.openOrgKey(decodeRecord<Identity>(grant["signer"]), textOf(grant["organizationId"]),
                       int64_t(grant["orgKeyVersion"]), textOf(grant["sealed"]), textOf(grant["signature"]));
  expectOk(team_key);
  // Takes the team key that the step before returned, not the hex in its own case. The chain
  // therefore works only if the three cases were made for the same team.
  const auto team_private =
      openOrgPrivateKey(*team_key, textOf(wrapped["organizationId"]), int64_t(wrapped["orgKeyVersion"]),
                        textOf(wrapped["wrappedPrivateKey"]));
  expectOk(team_private);
  const Element in = escrow["input"];
  const auto key = openEnvironmentEscrow(team_private->get(), decodeRecord<Identity>(in["signer"]),
                                         textOf(in["organizationId"]), int64_t(in["orgKeyVersion"]),
                                         textOf(in["environmentId"]), int64_t(in["keyVersion"]),
                                         textOf(in["sealed"]), textOf(in["signature"]));
  expectOk(key);
  // Only the last key is compared. A wrong key at an earlier step cannot open the envelope or box
  // that follows, so it would already have stopped the chain from succeeding.
  expectBytes(*key, escrow["expect"]["keyHex"]);
}

TEST(Interop, ItemDataWriterBytes) {
  forEachCase("itemData", [](Element input, Element expect) {
    const ItemData data{textOf(input["name"]), textOf(input["value"]), textOf(input["note"])};
    // Compares the encoded bytes and not the parsed values, so field order, spacing and escaping
    // all count.
    EXPECT_EQ(encodeHex(asBytes(json::encode(data))), textOf(expect["jsonHex"]));
  });
}

TEST(Interop, DecryptItem) {
  forEachCase("decryptItem", [](Element input, Element expect) {
    const auto key = hex(input["environmentKeyHex"]);
    const std::string environment_id = textOf(input["environmentId"]);
    const int64_t key_version(input["keyVersion"]), revision(input["revision"]);
    const std::string item_id = textOf(input["itemId"]), wrapped = textOf(input["wrappedKey"]);
    const std::string ciphertext = textOf(input["ciphertext"]);
    const auto result = decryptItem(key, environment_id, key_version, item_id, revision, wrapped, ciphertext);
    // The per-environment decryptor gives the same outcome, message included.
    ItemDecryptor decryptor(key, environment_id);
    const auto cached = decryptor.decrypt(key_version, item_id, revision, wrapped, ciphertext);
    // Leaves the check if the two disagree, so the lines below may read either an error from both
    // or a value from both.
    ASSERT_EQ(result.ok(), cached.ok());
    if (!expectsSuccess(expect)) {
      expectFailure(result, expect);
      // Needed besides the check above: a case may leave its message open with null, and the two
      // must still give the same one.
      EXPECT_EQ(result.error().message(), cached.error().message());
      return;
    }
    expectOk(result);
    // Goes through pointers so that the same three checks run on both results without copying
    // them.
    for (const auto* r : {&*result, &*cached}) {
      EXPECT_EQ(r->Name, textOf(expect["name"]));
      EXPECT_EQ(r->Value, textOf(expect["value"]));
      EXPECT_EQ(r->Note, textOf(expect["note"]));
    }
  });
}

TEST(Interop, NameIndex) {
  forEachCase("nameIndex", [](Element input, Element expect) {
    EXPECT_EQ(nameIndex(hex(input["environmentKeyHex"]), textOf(input["name"])), textOf(expect["nameIndex"]));
  });
}

TEST(Interop, ParseMachineToken) {
  forEachCase("parseMachineToken", [](Element input, Element expect) {
    const auto result = parseMachineToken(textOf(input["text"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    // The token is compared inside EXPECT_TRUE so that a failure does not print it, as EXPECT_EQ
    // would.
    EXPECT_TRUE(result->AuthToken == textOf(expect["authToken"]));
    expectBytes(rawPrivateKey(result->privateKey.get()), expect["privateKeyHex"]);
    // The public key is derived from the parsed private key, so this checks the key pair and not a
    // field of the token.
    expectBytes(x25519PublicKey(result->privateKey.get()), expect["publicKeyHex"]);
    expectBytes(result->creatorKey, expect["creatorKeyHex"]);
  });
}

TEST(Interop, MachineLinkProof) {
  forEachCase("machineLinkProof", [](Element input, Element expect) {
    const auto result =
        machineLinkProof(hex(input["previousKeyHex"]), bindingOf(input), textOf(input["sealed"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    // The proof is printed as hex on a mismatch, unlike the keys, which go through expectBytes.
    EXPECT_EQ(encodeHex(*result), textOf(expect["proofHex"]));
  });
}

TEST(Interop, MachineChain) {
  forEachCase("machineChain", [](Element input, Element expect) {
    const auto token = parseMachineToken(textOf(input["token"]));
    // Parsing must succeed in every case here, even those that expect an error; the expected
    // failure has to come from opening the chain.
    expectOk(token);
    std::vector<MachineStep> chain;
    // Steps are added in the order of the vectors and passed on unsorted, so the order itself is
    // part of the input.
    for (Element step : input["chain"].array()) chain.push_back(decodeRecord<MachineStep>(step));
    const auto result =
        token->openEnvironment(textOf(input["tokenId"]), textOf(input["creatorUserId"]),
                               textOf(input["environmentId"]), int64_t(input["currentKeyVersion"]), chain);
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["keyHex"]);
  });
}

TEST(Interop, OpenDeviceKeys) {
  forEachCase("openDeviceKeys", [](Element input, Element expect) {
    const PrivateKey device = x25519PrivateKey(hex(input["devicePrivateKeyHex"]));
    const auto result = openDeviceKeys(device.get(), textOf(input["requestId"]), textOf(input["sealed"]));
    if (!expectsSuccess(expect)) return expectFailure(result, expect);
    expectOk(result);
    expectBytes(*result, expect["plaintextHex"]);
  });
}

TEST(Interop, PinCheck) {
  forEachCase("pinCheck", [](Element input, Element expect) {
    // The check value is returned as text, so it is compared directly and shown on a mismatch.
    EXPECT_EQ(pinCheck(hex(input["keyHex"])), textOf(expect["checkValue"]));
  });
}

// A set made from another seed may add operations: none may pass by going unnoticed.
TEST(Interop, EveryOperationIsCovered) {
  // Kept by hand: a name belongs here only once a test above runs its cases. The opposite gap, a
  // test whose operation has no cases, is caught by the count in forEachCase.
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
  // These names are accepted without being run here, so a mistake in this list would hide an
  // untested operation.
  const std::set<std::string_view> elsewhere = {"signInLink", "signIn"};
  for (auto [name, _] : operations().object()) {
    EXPECT_TRUE(covered.count(name) || elsewhere.count(name)) << "untested operation " << name;
  }
}

// Compares the shared constants directly. If the alphabet or the label prefix differed, many cases
// above would fail with unlike texts or bytes, and this test names the cause.
TEST(Interop, FileAssumesThisBuildsTokenPrefixAndLabelPrefix) {
  const Element constants = testsupport::loadVectors("vectors/interop/public.json").root["constants"];
  EXPECT_EQ(textOf(constants["labelPrefix"]), kLabelPrefix);
  EXPECT_EQ(textOf(constants["alphabet32"]), kAlphabet32);
}

}  // namespace
}  // namespace bk::vault
