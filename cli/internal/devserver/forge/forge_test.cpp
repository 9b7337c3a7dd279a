// What the service side makes must open with the client's vault, and where the service side is
// deterministic (signatures, documents, token texts, link proofs) it must give the bytes of the
// independent implementation's vectors.
#include "devserver/forge/forge.h"

#include <gtest/gtest.h>

#include <functional>

#include "crypto/ed25519.h"
#include "encoding/base64.h"
#include "encoding/hex.h"
#include "testing/vectors.h"
#include "vault/binding.h"
#include "vault/device.h"
#include "vault/grants.h"
#include "vault/hpke.h"
#include "vault/identity.h"
#include "vault/labels.h"
#include "vault/machine.h"
#include "vault/sealed_box.h"

namespace bk::devserver {
namespace {

using testsupport::Element;
using testsupport::hex;
using testsupport::loadVectors;
using testsupport::textOf;

// The four-iterator form of std::equal compares lengths too, so a truncated key or signature does
// not pass as a matching prefix.
bool same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

Element interop() { return loadVectors("vectors/interop/public.json").root; }

// The part of the id before the slash selects the operation, and the whole id must then match a
// case: "escrow/valid" looks under operations, escrow, for the case whose id is "escrow/valid". An
// unknown id throws, so a renamed vector fails the test instead of being skipped.
Element interopCase(std::string_view id) {
  for (Element c : interop()["operations"][id.substr(0, id.find('/'))]["cases"].array()) {
    if (std::string_view(c["id"]) == id) return c;
  }
  throw std::runtime_error("no case " + std::string(id));
}

// The test user whose identity has this user id.
UserKeys keysOfUser(std::string_view user_id) {
  for (auto [name, user] : interop()["users"].object()) {
    if (std::string_view(user["userId"]) == user_id) {
      // The encryption key is stored as the raw X25519 private key, the signing key as its 32-byte
      // Ed25519 seed; a seed of another length would give a null key.
      return {vault::x25519PrivateKey(hex(user["encryptionPrivateKeyHex"])),
              ed25519KeyFromSeed(hex(user["signingSeedHex"]))};
    }
  }
  throw std::runtime_error("no user " + std::string(user_id));
}

// Builds the string from the iterators of the decoded bytes, so a NUL inside the binding does not
// cut it short.
std::string bindingOf(Element input) {
  const auto bytes = hex(input["bindingHex"]);
  return {bytes.begin(), bytes.end()};
}

// Ed25519 derives its nonce from the key and the message instead of drawing a random one, which is
// why the signature can be compared byte for byte.
TEST(Forge, Rfc8032SigningIsDeterministic) {
  for (Element test : loadVectors("vectors/standard/rfc8032_ed25519.json").root["tests"].array()) {
    SCOPED_TRACE(textOf(test["name"]));
    const PrivateKey key = ed25519KeyFromSeed(hex(test["secret_key"]));
    ASSERT_TRUE(key);
    EXPECT_TRUE(same(publicKeyOf(key.get()), hex(test["public_key"])));
    EXPECT_EQ(ed25519Sign(key.get(), hex(test["message"])), hex(test["signature"]));
  }
}

// Around 64 KiB, where libgcrypt's S-expressions began to fail (at 65,533 bytes its signer returned
// a signature that does not verify), and at 1 MiB, the largest release manifest.
TEST(Forge, SignsLargeMessagesThatVerify) {
  const PrivateKey key = newEd25519Key();
  const PublicKeyBytes public_key = publicKeyOf(key.get());
  for (size_t size : {65469u, 65533u, 65536u, 65539u, 1048576u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> message(size, 'm');
    const std::vector<uint8_t> signature = ed25519Sign(key.get(), message);
    EXPECT_TRUE(crypto::ed25519Verify(public_key, message, signature));
    // The changed byte is the very last one, so this also shows that the signed digest reaches the
    // end of the message. A signer and verifier that both stopped early would agree on the first
    // check and fail here.
    message.back() = 'n';
    EXPECT_FALSE(crypto::ed25519Verify(public_key, message, signature));
  }
}

// The shared secret and the encapsulated key are compared with the vector directly; the encrypted
// part is checked by letting the vault open the box and comparing the plaintext.
TEST(Forge, SealMatchesTheRfc9180SenderAndOpensWithTheVault) {
  for (Element entry : loadVectors("vectors/standard/hpke_x25519_sha256_base.json").root.array()) {
    const PrivateKey ephemeral = vault::x25519PrivateKey(hex(entry["skEm"]));
    const PrivateKey recipient = vault::x25519PrivateKey(hex(entry["skRm"]));
    EXPECT_TRUE(same(encapSharedSecret(ephemeral.get(), hex(entry["pkRm"])), hex(entry["shared_secret"])));

    // The vector's info is arbitrary bytes; it takes the place of the binding string, which is
    // what the box uses as HPKE info.
    const auto info = hex(entry["info"]);
    const std::string binding(info.begin(), info.end());
    const std::string box = sealWithEphemeral(ephemeral.get(), hex(entry["pkRm"]),
                                              hex(entry["encryptions"].at(0)["pt"]), binding);
    const auto raw = encoding::decodeBase64(box, encoding::Base64::kStandard);
    ASSERT_TRUE(raw.has_value());
    // A decoded box starts with one version byte, followed by the 32-byte encapsulated key at
    // offsets 1 to 32; the encrypted part comes after these 33 bytes.
    EXPECT_EQ((*raw)[0], vault::kSealedBoxVersion);
    EXPECT_TRUE(same(std::span(*raw).subspan(1, 32), hex(entry["enc"])));
    const auto opened = vault::open(recipient.get(), box, binding);
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(same(*opened, hex(entry["encryptions"].at(0)["pt"])));
  }
}

TEST(Forge, IdentitiesAndDocumentsMatchTheVectorUsers) {
  for (auto [name, user] : interop()["users"].object()) {
    SCOPED_TRACE(std::string(name));
    const UserKeys keys = keysOfUser(std::string_view(user["userId"]));
    const vault::Identity identity = identityOf(textOf(user["userId"]), keys);
    EXPECT_EQ(identity.UserID, textOf(user["identity"]["userId"]));
    EXPECT_EQ(identity.PublicKey, textOf(user["identity"]["publicKey"]));
    EXPECT_EQ(identity.SigningPublicKey, textOf(user["identity"]["signingPublicKey"]));
    EXPECT_EQ(identity.KeyBindingSignature, textOf(user["identity"]["keyBindingSignature"]));
    // Comparing the encoding of the whole text makes field order and spacing count, not just the
    // values. EXPECT_TRUE on the comparison also keeps a failure from printing the private keys,
    // which EXPECT_EQ would do.
    EXPECT_TRUE(Base64(vault::asBytes(PrivateKeysDocument(keys))) == textOf(user["privateKeys"]));
  }
}

TEST(Forge, GrantSignaturesMatchTheVectors) {
  struct Case {
    const char* id;
    std::function<std::string(Element)> binding;
  };
  // Each row rebuilds the binding from the fields of its case. Label, ids and their order must
  // agree with the lists in grants.cpp: the two grants name the recipient (the vault's user) and
  // then the signer, while the escrow names two versions and only the signer, because its
  // recipient is the organization itself.
  const Case cases[] = {
      {"environmentGrant/valid",
       [](Element in) {
         return vault::makeBinding(
             vault::label::kEnvironmentKeyUser,
             {std::string_view(in["environmentId"]), int64_t(in["keyVersion"]),
              std::string_view(in["vault"]["userId"]), std::string_view(in["signer"]["userId"])});
       }},
      {"orgKeyGrant/valid",
       [](Element in) {
         return vault::makeBinding(
             vault::label::kOrgKey,
             {std::string_view(in["organizationId"]), int64_t(in["orgKeyVersion"]),
              std::string_view(in["vault"]["userId"]), std::string_view(in["signer"]["userId"])});
       }},
      {"escrow/valid",
       [](Element in) {
         return vault::makeBinding(vault::label::kEnvironmentKeyOrg,
                                   {std::string_view(in["organizationId"]), int64_t(in["orgKeyVersion"]),
                                    std::string_view(in["environmentId"]), int64_t(in["keyVersion"]),
                                    std::string_view(in["signer"]["userId"])});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Element in = interopCase(c.id)["input"];
    const UserKeys signer = keysOfUser(std::string_view(in["signer"]["userId"]));
    // The signature is made over the box stored in the vector. A newly sealed box would have a new
    // ephemeral key, hence another digest and another signature.
    EXPECT_EQ(signGrant(signer.Signing.get(), c.binding(in), textOf(in["sealed"])), textOf(in["signature"]));
  }
}

TEST(Forge, MachineTokenTextsAndProofsMatchTheVectors) {
  const Element token_case = interopCase("parseMachineToken/valid");
  const std::string text = textOf(token_case["input"]["text"]);
  // The text is a four-character prefix followed by unpadded URL-safe base64.
  const auto raw =
      encoding::decodeBase64(std::string_view(text).substr(4), encoding::Base64::kUrlSafeUnpadded);
  ASSERT_TRUE(raw.has_value());
  // Byte 0 of the decoded token is passed over here; bytes 1 to 32 are the secret and bytes 33 to
  // 64 the creator's public signing key. Rebuilding the text from these two parts must give back
  // the original, including the prefix and the first byte.
  const IssuedMachineToken token =
      machineTokenFromSecret(std::span(*raw).subspan(1, 32), std::span(*raw).subspan(33, 32));
  EXPECT_EQ(token.Text, text);
  EXPECT_EQ(token.AuthToken, textOf(token_case["expect"]["authToken"]));
  EXPECT_TRUE(same(token.PublicKey, hex(token_case["expect"]["publicKeyHex"])));

  for (Element c : interop()["operations"]["machineLinkProof"]["cases"].array()) {
    // Only cases that expect success are compared, through their proofHex.
    if (!bool(c["expect"]["ok"])) continue;
    SCOPED_TRACE(textOf(c["id"]));
    const Element in = c["input"];
    // The maker returns base64 while the vectors hold hex, so the proof is decoded and encoded
    // again before the comparison.
    const auto proof = encoding::decodeBase64(
        machineLinkProof(hex(in["previousKeyHex"]), bindingOf(in), textOf(in["sealed"])),
        encoding::Base64::kStandard);
    EXPECT_EQ(encoding::encodeHex(*proof), textOf(c["expect"]["proofHex"]));
  }

  // The base step's proof is the creator's grant signature.
  const Element chain = interopCase("machineChain/base-only")["input"];
  const Element base = chain["chain"].at(0);
  const UserKeys creator = keysOfUser(std::string_view(chain["creatorUserId"]));
  // The ids follow the layout of a user's environment grant, with the token id in the recipient's
  // place and a label of its own.
  const std::string binding =
      vault::makeBinding(vault::label::kEnvironmentKeyMachine,
                         {std::string_view(chain["environmentId"]), int64_t(base["keyVersion"]),
                          std::string_view(chain["tokenId"]), std::string_view(chain["creatorUserId"])});
  EXPECT_EQ(signGrant(creator.Signing.get(), binding, textOf(base["sealed"])), textOf(base["proof"]));
}

// The ids differ from each other, so using one in place of another changes the binding it goes
// into.
constexpr std::string_view kAlice = "0190a1b2-0000-7000-8000-00000000000a";
constexpr std::string_view kBob = "0190a1b2-0000-7000-8000-00000000000b";
constexpr std::string_view kOrg = "0190a1b2-0000-7000-8000-0000000000c0";
constexpr std::string_view kEnv = "0190a1b2-0000-7000-8000-0000000000e0";
constexpr std::string_view kRequest = "0190a1b2-0000-7000-8000-0000000000f0";
constexpr std::string_view kToken = "0190a1b2-0000-7000-8000-0000000000d0";

// Builds a user's vault from the private-key document and the published keys, without a sign-in
// box. It throws on failure because the fatal ASSERT macros can only be used in functions
// returning void.
vault::Vault unlock(std::string_view user_id, const UserKeys& keys) {
  const vault::Identity identity = identityOf(user_id, keys);
  const std::string document = PrivateKeysDocument(keys);
  auto vault = vault::unlockWithPrivateKeys(
      user_id, vault::asBytes(document),
      {identity.PublicKey, identity.SigningPublicKey, identity.KeyBindingSignature});
  if (!vault) throw std::runtime_error(vault.error().message());
  return std::move(*vault);
}

TEST(Forge, SignInBoxOpensOnTheDeviceAndUnlocks) {
  const UserKeys alice = newUserKeys();
  const vault::Identity identity = identityOf(kAlice, alice);
  const PrivateKey device = newX25519Key();
  // The box is sealed to the device's public key and tied to kRequest, so opening it takes both
  // the device's private key and the same request id.
  const std::string box = sealSignInKeys(publicKeyOf(device.get()), kRequest, PrivateKeysDocument(alice));

  const auto document = vault::openDeviceKeys(device.get(), kRequest, box);
  ASSERT_TRUE(document.ok());
  const auto vault = vault::unlockWithPrivateKeys(
      kAlice, *document, {identity.PublicKey, identity.SigningPublicKey, identity.KeyBindingSignature});
  ASSERT_TRUE(vault.ok());
  EXPECT_TRUE(
      same(vault::rawPrivateKey(vault->EncryptionKey.get()), vault::rawPrivateKey(alice.Encryption.get())));
  // The right device key with another id (the token's, used here simply as a different request id)
  // must not open the box.
  EXPECT_FALSE(vault::openDeviceKeys(device.get(), kToken, box).ok());
  // Another account's published keys do not unlock this document.
  const vault::Identity bob = identityOf(kBob, newUserKeys());
  EXPECT_FALSE(vault::unlockWithPrivateKeys(kAlice, *document,
                                            {bob.PublicKey, bob.SigningPublicKey, bob.KeyBindingSignature})
                   .ok());
}

// The first half opens an environment key granted to a user. The second half follows the longer
// way through the team: the member's grant gives the team key, that key opens the organization's
// private key, and the private key opens the escrowed environment key.
TEST(Forge, UserAndOrganizationGrantsOpenWithTheVault) {
  const UserKeys alice = newUserKeys(), bob = newUserKeys();
  const vault::Vault bob_vault = unlock(kBob, bob);
  const vault::Identity granter = identityOf(kAlice, alice);
  const PublicKeyBytes bob_public = publicKeyOf(bob.Encryption.get());

  const SecretBytes env_key = newSymmetricKey();
  const SignedGrant grant =
      grantEnvironmentKey(alice.Signing.get(), kAlice, bob_public, kBob, kEnv, 3, env_key);
  const auto opened = bob_vault.openEnvironmentGrant(granter, kEnv, 3, grant.Sealed, grant.Signature);
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(*opened == env_key);
  // The grant was signed for version 3. Version 4 gives another binding, and the expected message
  // shows that the attempt is refused as a bad signature.
  EXPECT_EQ(bob_vault.openEnvironmentGrant(granter, kEnv, 4, grant.Sealed, grant.Signature).error().message(),
            "vault: signature verification failed");

  const SecretBytes team_key = newSymmetricKey();
  const PrivateKey org = newX25519Key();
  const SignedGrant member = grantOrgKey(alice.Signing.get(), kAlice, bob_public, kBob, kOrg, 2, team_key);
  const auto opened_team_key = bob_vault.openOrgKey(granter, kOrg, 2, member.Sealed, member.Signature);
  ASSERT_TRUE(opened_team_key.ok());
  // The key recovered from the grant is used here, not the original team_key, so the whole path is
  // tested and not just its separate steps.
  const auto org_private =
      vault::openOrgPrivateKey(*opened_team_key, kOrg, 2, wrapOrgPrivateKey(team_key, kOrg, 2, org.get()));
  ASSERT_TRUE(org_private.ok());
  // Version 2 belongs to the team key and version 5 to the environment key; both are part of the
  // escrow's binding, so the opening call must repeat both in their places.
  const SignedGrant escrow =
      escrowEnvironmentKey(alice.Signing.get(), kAlice, publicKeyOf(org.get()), kOrg, 2, kEnv, 5, env_key);
  const auto escrowed = vault::openEnvironmentEscrow(org_private->get(), granter, kOrg, 2, kEnv, 5,
                                                     escrow.Sealed, escrow.Signature);
  ASSERT_TRUE(escrowed.ok());
  EXPECT_TRUE(*escrowed == env_key);
}

TEST(Forge, MachineTokenAndFiftyStepChainOpen) {
  const UserKeys creator = newUserKeys();
  const IssuedMachineToken issued = newMachineToken(publicKeyOf(creator.Signing.get()));
  // The added newline checks that a token still parses with a line ending after it, as when it is
  // read from a file.
  const auto token = vault::parseMachineToken(issued.Text + "\n");
  ASSERT_TRUE(token.ok());
  EXPECT_TRUE(token->AuthToken == issued.AuthToken);
  EXPECT_TRUE(same(vault::x25519PublicKey(token->privateKey.get()), issued.PublicKey));

  std::vector<SecretBytes> keys;
  std::vector<vault::MachineStep> chain;
  // Versions run from 7 to 56, which makes 50 steps and shows that a chain need not start at
  // version 1. Only the first step, while the chain is empty, is signed by the creator. The new
  // key is pushed before the step is made, so the previous key sits at size - 2: at version 8 the
  // vector holds two keys, and index 0 is the key of version 7.
  for (int64_t version = 7; version < 7 + 50; ++version) {
    keys.push_back(newSymmetricKey());
    chain.push_back(chain.empty() ? machineBaseStep(creator.Signing.get(), kAlice, issued.PublicKey, kToken,
                                                    kEnv, version, keys.back())
                                  : machineLinkStep(keys[keys.size() - 2], issued.PublicKey, kToken, kEnv,
                                                    version, keys.back()));
  }
  // 56 is the version of the last step (7 + 49), so the result must be the last key pushed.
  const auto key = token->openEnvironment(kToken, kAlice, kEnv, 56, chain);
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_TRUE(*key == keys.back());
  // Dropping a middle link breaks the chain.
  chain.erase(chain.begin() + 20);
  // Index 20 held version 27. Version 28 now comes right after version 26, but its proof was made
  // under the key of version 27, which the chain no longer yields.
  EXPECT_EQ(token->openEnvironment(kToken, kAlice, kEnv, 56, chain).error().message(),
            "vault: signature verification failed");
}

}  // namespace
}  // namespace bk::devserver
