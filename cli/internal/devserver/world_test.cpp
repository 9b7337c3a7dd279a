// What the world's builders make must open with the client's vault, before and after keys are
// replaced.
#include "devserver/world.h"

#include <gtest/gtest.h>

#include "vault/grants.h"
#include "vault/identity.h"
#include "vault/item.h"
#include "vault/machine.h"

namespace bk::devserver {
namespace {

// throughGrant and throughEscrow both start here, so they work from the private-key document and
// the published identity a signed-in client has, not from the world's raw keys.
vault::Vault unlock(World& world, const UserRef& ref) {
  const User& u = world.user(ref);
  Result<vault::Vault> v = vault::unlockWithPrivateKeys(
      u.id, vault::asBytes(u.private_keys_document),
      {u.identity.PublicKey, u.identity.SigningPublicKey, u.identity.KeyBindingSignature});
  if (!v) ADD_FAILURE() << v.error().message();
  return std::move(v.value());
}

// The environment key as a member opens it through their own grant.
Result<SecretBytes> throughGrant(World& world, const EnvRef& env_ref, const UserRef& member) {
  // The signer and the key version both come from the grant itself, so this still works after a
  // rotation signed by someone else. A member without a grant makes at() throw.
  const Environment& env = world.environment(env_ref);
  const StoredGrant& g = env.grants.at(member.id);
  return unlock(world, member)
      .openEnvironmentGrant(world.users.at(g.granted_by).identity, env.id, g.key_version, g.grant.Sealed,
                            g.grant.Signature);
}

// The environment key as a member opens it through the team key and the escrow.
Result<SecretBytes> throughEscrow(World& world, const EnvRef& env_ref, const OrgRef& org_ref,
                                  const UserRef& member) {
  // Three keys open in turn: the member's vault opens the team key, the team key opens the
  // organization's wrapped private key, and that private key opens the escrow. A step that fails
  // returns its own error.
  const Environment& env = world.environment(env_ref);
  const Organization& org = world.organization(org_ref);
  const StoredGrant& mk = org.member_keys.at(member.id);
  Result<SecretBytes> team = unlock(world, member)
                                 .openOrgKey(world.users.at(mk.granted_by).identity, org.id, mk.key_version,
                                             mk.grant.Sealed, mk.grant.Signature);
  if (!team) return team.error();
  Result<PrivateKey> team_private =
      vault::openOrgPrivateKey(*team, org.id, org.key_version, *org.wrapped_private_key);
  if (!team_private) return team_private.error();
  // The private key above is the one of org.key_version, while the escrow keeps the version it was
  // sealed to. The two must agree, so after a team key rotation the caller runs Escrow again
  // first.
  const StoredEscrow& e = *env.escrow;
  return vault::openEnvironmentEscrow(team_private->get(), world.users.at(e.sealed_by).identity, org.id,
                                      e.org_key_version, env.id, env.key_version, e.grant.Sealed,
                                      e.grant.Signature);
}

// Decrypts with the environment's current key, so after a rotation an item reads back only if it
// was encrypted again. A failure becomes the entry "unreadable", which lets one vector comparison
// show which item failed. Notes are left out.
std::vector<std::string> itemNames(World& world, const EnvRef& env_ref) {
  const Environment& env = world.environment(env_ref);
  std::vector<std::string> names;
  for (const StoredItem& item : env.items) {
    Result<vault::ItemData> data = vault::decryptItem(env.key(), env.id, item.key_version, item.id,
                                                      item.revision, item.wrapped_key, item.ciphertext);
    names.push_back(data ? data->Name + "=" + data->Value : "unreadable");
  }
  return names;
}

// Takes the steps from the chain made for this environment and asks for the current key version,
// so after a rotation the steps must lead from the version at issue to the new one.
Result<SecretBytes> throughToken(World& world, const IssuedToken& issued, const EnvRef& env_ref) {
  Result<vault::MachineToken> token = vault::parseMachineToken(issued.text);
  if (!token) return token.error();
  const MachineTokenRecord& record = world.token(issued.ref);
  const Environment& env = world.environment(env_ref);
  for (const MachineChain& chain : record.chains) {
    if (chain.environment_id == env.id) {
      return token->openEnvironment(record.id, record.creator_id, env.id, env.key_version, chain.steps);
    }
  }
  return Error("no chain");
}

// The order of the builders matters: bob joins acme before addProject, which copies the
// organization's members at that moment, and prod has its key before that key is granted,
// escrowed, used for items or put into the token's chain.
struct Team {
  World world;
  UserRef alice, bob;
  OrgRef acme;
  ProjectRef web;
  EnvRef prod;
  IssuedToken ci;

  Team() {
    alice = world.addUser("alice@example.test");
    bob = world.addUser("bob@example.test", "Bob B");
    acme = world.addOrganization("Acme", alice);
    world.addMember(acme, bob, alice);
    web = world.addProject("Web App", acme);
    prod = world.addEnvironment(web, "Production EU");
    world.Grant(prod, alice, alice);
    world.Grant(prod, bob, alice);
    world.Escrow(prod, alice);
    world.addItem(prod, "API_KEY", "one");
    world.addItem(prod, "DB", "two", "note");
    ci = world.issueMachineToken(web, alice, {prod});
  }
};

// The same key must come out of all three routes: a member's grant, the team key with the escrow,
// and the machine token.
TEST(World, BuildersMakeWhatTheClientOpens) {
  Team t;
  const User& bob = t.world.user(t.bob);
  EXPECT_EQ(bob.name, "Bob B");
  EXPECT_EQ(t.world.user(t.alice).name, "alice");
  EXPECT_EQ(t.world.environment(t.prod).slug, "production-eu");
  EXPECT_EQ(t.world.project(t.web).members.size(), 2u);

  const SecretBytes& key = t.world.environment(t.prod).key();
  for (const UserRef& member : {t.alice, t.bob}) {
    Result<SecretBytes> granted = throughGrant(t.world, t.prod, member);
    ASSERT_TRUE(granted) << granted.error().message();
    EXPECT_TRUE(*granted == key);
    Result<SecretBytes> escrowed = throughEscrow(t.world, t.prod, t.acme, member);
    ASSERT_TRUE(escrowed) << escrowed.error().message();
    EXPECT_TRUE(*escrowed == key);
  }
  EXPECT_EQ(itemNames(t.world, t.prod), (std::vector<std::string>{"API_KEY=one", "DB=two"}));
  Result<SecretBytes> machine = throughToken(t.world, t.ci, t.prod);
  ASSERT_TRUE(machine) << machine.error().message();
  EXPECT_TRUE(*machine == key);
  // The bearer token derived from the text must equal the stored one, because machineTokenFor
  // finds the record by it.
  EXPECT_EQ(vault::parseMachineToken(t.ci.text)->AuthToken, t.world.token(t.ci.ref).auth_token);
}

TEST(World, RotatingAnEnvironmentKeyCarriesEverythingOver) {
  Team t;
  // A copy taken before the rotation, since key() follows key_version and returns the new key
  // afterwards.
  const SecretBytes old_key = t.world.environment(t.prod).key();
  t.world.rotateEnvironmentKey(t.prod, t.bob);

  const Environment& env = t.world.environment(t.prod);
  EXPECT_EQ(env.key_version, 2);
  EXPECT_FALSE(env.key() == old_key);
  // Alice signed this grant in the fixture, so bob's id shows that it was made again.
  EXPECT_EQ(env.grants.at(t.alice.id).granted_by, t.bob.id);
  for (const UserRef& member : {t.alice, t.bob}) {
    Result<SecretBytes> granted = throughGrant(t.world, t.prod, member);
    ASSERT_TRUE(granted) << granted.error().message();
    EXPECT_TRUE(*granted == env.key());
    Result<SecretBytes> escrowed = throughEscrow(t.world, t.prod, t.acme, member);
    ASSERT_TRUE(escrowed) << escrowed.error().message();
    EXPECT_TRUE(*escrowed == env.key());
  }
  EXPECT_EQ(itemNames(t.world, t.prod), (std::vector<std::string>{"API_KEY=one", "DB=two"}));
  EXPECT_EQ(env.items[0].key_version, 2);
  // One step from issue plus one link for the rotation.
  EXPECT_EQ(t.world.token(t.ci.ref).chains[0].steps.size(), 2u);
  Result<SecretBytes> machine = throughToken(t.world, t.ci, t.prod);
  ASSERT_TRUE(machine) << machine.error().message();
  EXPECT_TRUE(*machine == env.key());

  // Again, by the project's owner, over the two-step chain.
  t.world.rotateEnvironmentKey(t.prod);
  // env is a reference into the world, so it shows version 3 without being fetched again.
  EXPECT_EQ(env.key_version, 3);
  // With no signer given the project's first member signs, here alice, who created acme.
  EXPECT_EQ(env.grants.at(t.bob.id).granted_by, t.alice.id);
  machine = throughToken(t.world, t.ci, t.prod);
  ASSERT_TRUE(machine) << machine.error().message();
  EXPECT_TRUE(*machine == env.key());
}

TEST(World, RotatingTheTeamKeyLeavesEscrowsAtTheirVersion) {
  Team t;
  t.world.rotateTeamKey(t.acme, t.alice);
  const Organization& org = t.world.organization(t.acme);
  EXPECT_EQ(org.key_version, 2);
  EXPECT_EQ(org.member_keys.at(t.bob.id).key_version, 2);
  // The escrow still names team key version 1, so throughEscrow is tried only after it has been
  // sealed again.
  EXPECT_EQ(t.world.environment(t.prod).escrow->org_key_version, 1);

  // Sealing again after the rotation makes the escrow usable with the new team key.
  t.world.Escrow(t.prod, t.alice);
  Result<SecretBytes> escrowed = throughEscrow(t.world, t.prod, t.acme, t.bob);
  ASSERT_TRUE(escrowed) << escrowed.error().message();
  EXPECT_TRUE(*escrowed == t.world.environment(t.prod).key());
}

TEST(World, NamesAndIds) {
  // A run of separators gives one dash, and none at either end. Non-ASCII letters count as
  // separators too: the leading Ü vanishes and the ï turns into a dash.
  const std::pair<const char*, const char*> slugs[] = {{"production", "production"},
                                                       {"Web App", "web-app"},
                                                       {"  A--b__C  ", "a-b-c"},
                                                       {"Ünïcode 2", "n-code-2"}};
  for (const auto& [name, slug] : slugs) EXPECT_EQ(slugify(name), slug) << name;

  const std::string id = newID();
  ASSERT_EQ(id.size(), 36u);
  for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-');
  // The first digit of a UUID's third group holds its version.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(newID(), id);
}

}  // namespace
}  // namespace bk::devserver
