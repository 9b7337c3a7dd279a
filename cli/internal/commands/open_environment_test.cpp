// Opening an environment against the stand-in service: the grant path and the escrow path, and
// every lie of the server the pins exist to catch. Each refusal is checked for its exact message
// and for leaving the pins file as it was. A new Session stands for a new invocation.
#include "session/open_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "commands/commands.h"
#include "config/link.h"
#include "session/pins.h"
#include "testing/stand.h"
#include "vault/kdf.h"

namespace bk::commands {
namespace {

using devserver::EnvRef;
using devserver::UserRef;
using testsupport::argsOf;
using testsupport::fingerprintOf;
using testsupport::messageOf;
using testsupport::Stand;

// Expected when the signing key can't be tied to someone this device knows: below, a past key of
// alice on a newer version, and an offered key that no longer matches a listed member.
const char kNeverVerified[] =
    "this key was shared using an identity this device has never verified, so it wasn't opened: ask someone "
    "who "
    "has access to share it with you again";
// A prefix: the tests append the environment's name.
const char kNoAccess[] = "you haven't been given access to ";

// Acme (team key granted to alice and me by alice), its project Web with the environment
// production granted to me by alice.
class OpenTest : public ::testing::Test {
 public:
  Stand stand;
  UserRef me, alice;
  devserver::OrgRef acme;
  devserver::ProjectRef web;
  EnvRef prod;

  // Grant takes the recipient first and the signer last, so production is signed by alice. The
  // server starts once this world stands, but tests go on changing it through world() and env(),
  // and the next open sees the change.
  void SetUp() override {
    devserver::World& w = stand.world();
    me = w.addUser("me@example.test", "Me");
    alice = w.addUser("alice@example.test", "Alice");
    acme = w.addOrganization("Acme", alice);
    w.addMember(acme, me, alice);
    web = w.addProject("Web", acme);
    prod = w.addEnvironment(web, "production");
    w.Grant(prod, me, alice);
    stand.start();
  }

  devserver::World& world() { return stand.world(); }
  devserver::User& user(const UserRef& u) { return world().user(u); }
  devserver::Environment& env(const EnvRef& e) { return world().environment(e); }

  // Makes a new Session on each call, so what one open learned reaches the next through the pins
  // file. That is what lets a test open once to pin, change the world, and open again.
  Result<session::OpenedEnvironment> openAs(const UserRef& u, std::string envName = "production") {
    session::Session s = stand.session(u);
    return open(s, argsOf({"--project=Web", "--env=" + envName}));
  }
  std::string pinsBytes() { return stand.config.pinsBytes(); }
  // Pins are filed per account, under the server's URL, a bar and the user's id. The result is
  // dereferenced unchecked, so the file must be readable by then.
  config::Pins pinsOf(const UserRef& u) { return *config::loadPins(stand.server.URL() + "|" + user(u).id); }

  // Opens and expects a refusal with `want` that leaves the pins file as it was.
  void expectRefused(const std::string& want, std::string envName = "production") {
    const std::string before = pinsBytes();
    EXPECT_EQ(messageOf(openAs(me, std::move(envName))), want);
    EXPECT_EQ(pinsBytes(), before) << "a refusal changed the pins file";
  }

  // Runs the `trust` command in a Session of its own. What it prints is dropped unless the caller
  // passes `out`, which is filled on failure too.
  Status trustAs(const UserRef& u, const std::string& email, const std::string& print,
                 std::string* out = nullptr) {
    session::Session s = stand.session(u);
    std::ostringstream o;
    Status st = trust(s, argsOf({email, print, "--project=Web"}), o);
    if (out != nullptr) *out = o.str();
    return st;
  }
};

TEST_F(OpenTest, FirstUsePinsSilentlyAndASecondOpenSavesNothing) {
  // "<absent>" stands for no pins file at all, so whatever is found there later was written by the
  // open below.
  ASSERT_EQ(pinsBytes(), "<absent>");
  Result<session::OpenedEnvironment> o = openAs(me);
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_TRUE(o->key == env(prod).key());
  EXPECT_EQ(o->project.ID, web.id);
  EXPECT_EQ(o->env.ID, prod.id);
  ASSERT_TRUE(o->envs);
  EXPECT_EQ(o->envs->Environments.size(), 1u);
  // Project and environment came from flags, not from a link file, so no link path is recorded.
  EXPECT_EQ(o->link, "");
  // The grant path never asks for the organization.
  EXPECT_EQ(stand.takePaths(), (std::vector<std::string>{"GET /api/projects/?limit=100",
                                                         "GET /api/projects/" + web.id + "/environments"}));

  config::Pins pins = pinsOf(me);
  // The signer is pinned by fingerprint, the environment by the version used, and the key itself
  // by a check value under "envs:<id>:<version>". With one grant at version 1 signed by alice,
  // each map holds exactly one entry.
  EXPECT_EQ(*pins.People, (std::map<std::string, std::string>{{alice.id, fingerprintOf(user(alice))}}));
  EXPECT_EQ(*pins.Envs, (std::map<std::string, int64_t>{{prod.id, 1}}));
  EXPECT_EQ(
      *pins.Keys,
      (std::map<std::string, std::string>{{"envs:" + prod.id + ":1", vault::pinCheck(env(prod).key())}}));
  EXPECT_TRUE(pins.Orgs->empty());
  EXPECT_TRUE(pins.Past->empty());

  // Written compactly, the file would show any save (saves are indented).
  const std::string compact = json::encode(*config::loadPinFile());
  testsupport::writeFile(stand.config.pinsFile(), compact);
  ASSERT_TRUE(openAs(me));
  EXPECT_EQ(pinsBytes(), compact);
}

TEST_F(OpenTest, ChangedIdentityKeyIsRefusedUntilTrusted) {
  ASSERT_TRUE(openAs(me));
  const std::string was = fingerprintOf(user(alice));
  // Her pin from the open above still holds the fingerprint in `was`. It has to be read before
  // this call, since afterwards her user record yields the new one.
  testsupport::replaceKeys(user(alice));
  const std::string now = fingerprintOf(user(alice));
  world().Grant(prod, me, alice);  // the same key version, signed with her new key

  expectRefused(session::IdentityChanged{"alice@example.test", was, now}.message());

  // The trust decision comes before the opening: a grant that would not verify either still
  // gets the identity refusal.
  env(prod).grants.at(user(me).id).grant.Signature[0] ^= 1;
  expectRefused(session::IdentityChanged{"alice@example.test", was, now}.message());
  // Replaces the grant damaged above with a whole one. Otherwise the open after the trust decision
  // would still fail, then on the signature.
  world().Grant(prod, me, alice);

  std::string out;
  ASSERT_EQ(messageOf(trustAs(me, "alice@example.test", now, &out)), "ok");
  EXPECT_EQ(out, "Now trusting alice@example.test with fingerprint " + now + " (was " + was + ").\n");
  ASSERT_EQ(messageOf(openAs(me)), "ok");
  EXPECT_EQ(pinsOf(me).People->at(user(alice).id), now);
  // Trusting a new key moves the old fingerprint to Past instead of dropping it; the next test
  // shows what a past key may still open.
  EXPECT_EQ(pinsOf(me).Past->at(user(alice).id), std::vector<std::string>{was});
}

TEST_F(OpenTest, PastKeysOpenConfirmedVersionsAndFirstOpensOnly) {
  ASSERT_TRUE(openAs(me));  // version 1, granted with alice's first key
  const EnvRef staging = world().addEnvironment(web, "staging");
  // replaceKeys hands back the keys it took away. withKeys puts them in place again while its
  // lambda runs, which lets alice sign with her first key after she has moved on to a second.
  devserver::UserKeys first = testsupport::replaceKeys(user(alice));
  ASSERT_EQ(messageOf(trustAs(me, "alice@example.test", fingerprintOf(user(alice)))), "ok");

  // The grant of version 1 still carries her first key, now in her past: that version was
  // confirmed here.
  ASSERT_EQ(messageOf(openAs(me)), "ok");
  // Never opened on this device: her first key is still good.
  testsupport::withKeys(user(alice), first, [&] { world().Grant(staging, me, alice); });
  ASSERT_EQ(messageOf(openAs(me, "staging")), "ok");
  // A newer version signed with it is not.
  testsupport::withKeys(user(alice), first, [&] { world().rotateEnvironmentKey(prod, alice); });
  expectRefused(kNeverVerified);
}

TEST_F(OpenTest, RolledBackEnvironmentKeyIsRefusedBeforeAnyTrustDecision) {
  // The rotation also grants me the new key, so the open below pins version 2 without having seen
  // version 1.
  world().rotateEnvironmentKey(prod, alice);
  ASSERT_TRUE(openAs(me));
  // The server now claims version 1 while the pin says 2; 1 < 2 is enough for the refusal.
  env(prod).key_version = 1;
  expectRefused(
      "the server offered an older environment key (version 1) than one this device already used (version "
      "2): "
      "nothing was decrypted");
  // Even with a signer this device would refuse, the version guard speaks first.
  testsupport::replaceKeys(user(alice));
  // Taken alone, a grant signed with alice's replaced keys would give the IdentityChanged message.
  // Getting the version message instead proves which check runs first.
  world().Grant(prod, me, alice);
  expectRefused(
      "the server offered an older environment key (version 1) than one this device already used (version "
      "2): "
      "nothing was decrypted");
}

TEST_F(OpenTest, OtherKeyMaterialAtAConfirmedVersionIsRefused) {
  ASSERT_TRUE(openAs(me));
  // Swaps the key but keeps version number 1, and the grant below is properly signed by the pinned
  // alice. Neither the version guard nor the signature can notice this; the stored check value for
  // "envs:<id>:1" does.
  env(prod).keys.insert_or_assign(1, devserver::newSymmetricKey());
  world().Grant(prod, me, alice);
  expectRefused(
      "the key the server offered is not the one this device used before at the same version: nothing was "
      "opened. "
      "Contact support, this should never happen");
}

TEST_F(OpenTest, GrantThatDoesNotVerify) {
  ASSERT_TRUE(openAs(me));
  env(prod).grants.at(user(me).id).grant.Signature[0] ^= 1;
  expectRefused("this environment's key could not be verified: it may have been tampered with");
  // A fresh grant repairs the signature, so the flipped byte in the sealed key is the only damage
  // left. Both kinds of damage must give the same message.
  world().Grant(prod, me, alice);
  env(prod).grants.at(user(me).id).grant.Sealed[5] ^= 1;
  expectRefused("this environment's key could not be verified: it may have been tampered with");
}

TEST_F(OpenTest, OwnGrantsUseTheSavedKeys) {
  world().Grant(prod, me, me);
  Result<session::OpenedEnvironment> o = openAs(me);
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_TRUE(pinsOf(me).People->empty());
  EXPECT_EQ(pinsOf(me).Envs->at(prod.id), 1);

  // The grant still names me as its signer but now carries alice's key. This must not be treated
  // as an ordinary changed identity that `trust` could accept.
  env(prod).grants.at(user(me).id).granter_key = user(alice).identity.SigningPublicKey;
  expectRefused(
      "the server presented keys for your own account that are not yours: nothing was opened. Contact "
      "support, "
      "this should never happen");
}

TEST_F(OpenTest, SignerNoLongerOnTheProject) {
  ASSERT_TRUE(openAs(me));
  env(prod).grants.at(user(me).id).granter_key = "";
  ASSERT_EQ(messageOf(openAs(me)), "ok");  // judged by the listed key, which is pinned
  auto& members = world().project(web).members;
  // With the member gone and no key on the grant, there is no key left to judge it by. Alice's pin
  // is still on file, but it does not stand in for the missing key.
  std::erase_if(members, [&](const devserver::ProjectMember& m) { return m.user_id == user(alice).id; });
  expectRefused(
      "someone who shared this environment's key is no longer on the project: ask an admin to replace its "
      "key");
}

TEST_F(OpenTest, NewSignerOfAKeyInUse) {
  ASSERT_TRUE(openAs(me));
  const UserRef carol = world().addUser("carol@example.test", "Carol");
  world().addProjectMember(web, carol);
  // Production goes to version 2, signed by carol, while this device has version 1 pinned. Because
  // the environment is already in use here, a signer it has not met is no longer pinned silently
  // when the grant brings its own key.
  world().rotateEnvironmentKey(prod, carol);

  // Listed and offered, never pinned, for a key already used here.
  expectRefused(session::IdentityChanged{"carol@example.test", "(never verified on this device)",
                                         fingerprintOf(user(carol))}
                    .message());
  // Offered but not the listed key.
  const std::string listed = user(carol).identity.SigningPublicKey;
  // Removes carol, who was added last. The grant still offers her key, but the project no longer
  // lists it. `listed` was copied beforehand because it is needed for the pin check further down.
  world().project(web).members.pop_back();
  expectRefused(kNeverVerified);
  // Without an offered key the listed key decides, and is pinned on first meeting.
  world().addProjectMember(web, carol);
  // An empty granter_key means the grant offers no key of its own. The result differs from the
  // first refusal in this test although person, key and version are the same.
  env(prod).grants.at(user(me).id).granter_key = "";
  ASSERT_EQ(messageOf(openAs(me)), "ok");
  EXPECT_EQ(pinsOf(me).People->at(user(carol).id), *vault::fingerprint(listed));
  EXPECT_EQ(pinsOf(me).Envs->at(prod.id), 2);
}

TEST_F(OpenTest, InvalidIdentifiersAnywhereInTheAnswer) {
  const EnvRef other = world().addEnvironment(web, "other");
  world().Grant(other, me, alice);
  // The bad id sits on `other`, while the test opens production. One malformed id refuses the
  // whole answer, not just the environment that carries it.
  env(other).grants.at(user(me).id).granted_by = "alice";
  expectRefused("the server returned an invalid identifier");
}

TEST_F(OpenTest, TwoInvocationsSavePinsForDifferentAccounts) {
  world().Grant(prod, alice, me);  // alice's grant is signed by me: she pins me
  session::Session mine = stand.session(me);
  session::Session hers = stand.session(alice);
  // Both invocations have read the (absent) file before either saves.
  ASSERT_TRUE(session::loadPins(mine));
  ASSERT_TRUE(session::loadPins(hers));
  ASSERT_EQ(messageOf(open(mine, argsOf({"--project=Web", "--env=production"}))), "ok");
  ASSERT_EQ(messageOf(open(hers, argsOf({"--project=Web", "--env=production"}))), "ok");

  // Both accounts must be present. A save that simply wrote back the file as its session first
  // read it would lose the entry of whoever saved before.
  const config::PinFile file = *config::loadPinFile();
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(file.at(stand.server.URL() + "|" + user(me).id).People->at(user(alice).id),
            fingerprintOf(user(alice)));
  EXPECT_EQ(file.at(stand.server.URL() + "|" + user(alice).id).People->at(user(me).id),
            fingerprintOf(user(me)));
}

TEST_F(OpenTest, ResolutionErrorsOverTheServer) {
  const devserver::OrgRef beta = world().addOrganization("Beta", me);
  const devserver::ProjectRef betaWeb = world().addProject("Web", beta);
  const devserver::ProjectRef personal = world().addPersonalProject("web", me);
  world().addProject("Ops", acme);
  std::vector<std::string> lines = {"Web (Acme, id " + web.id + ")", "Web (Beta, id " + betaWeb.id + ")",
                                    "web (personal, id " + personal.id + ")"};
  // The message lists the matches in sorted order. Capitals sort before small letters, so "web
  // (personal" comes last.
  std::sort(lines.begin(), lines.end());

  struct Case {
    std::vector<std::string> argv;
    std::string want;
  } cases[] = {
      {{"--project=WEB", "--env=production"},
       "\"WEB\" matches more than one project, use its id:\n  " + lines[0] + "\n  " + lines[1] + "\n  " +
           lines[2]},
      {{"--project=" + web.id, "--env=staging"},
       "no environment called \"staging\" that you have access to. You have access to: production"},
      {{"--project=nope\t", "--env=production"},
       "no project called \"nope \" that you can see. You can see: ops, web, web, web"},
      {{"--project=" + web.id},
       "choose an environment with --env, or link this directory with `brindlekeep link --project P --env "
       "E`. You have access to: production"},
  };
  testsupport::ScopedCwd cwd(stand.config.dir.path());  // no link here
  for (const Case& c : cases) {
    session::Session s = stand.session(me);
    EXPECT_EQ(messageOf(open(s, argsOf(c.argv))), c.want);
  }

  // One malformed organization id on the list fails the whole listing.
  world().project(betaWeb).organization_id = "beta";
  session::Session s = stand.session(me);
  EXPECT_EQ(messageOf(open(s, argsOf({"--project=" + web.id, "--env=production"}))),
            "the server returned an invalid identifier");
}

TEST_F(OpenTest, LinkNotice) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.path());
  ASSERT_TRUE(config::writeLink(web.id, prod.id));
  // The line break must come out as a backslash and an n, which keeps the notice on a single line.
  world().project(web).name = "Web\nApp";

  session::Session s = stand.session(me);
  Result<session::OpenedEnvironment> linked = open(s, argsOf({}));
  ASSERT_TRUE(linked) << linked.error().message();
  EXPECT_EQ(linked->link, dir / ".brindlekeep.json");
  std::ostringstream notice;
  session::announce(*linked, notice);
  EXPECT_EQ(notice.str(),
            "brindlekeep: using Acme / Web\\nApp / production from " + (dir / ".brindlekeep.json") + "\n");

  // The same session is used again, now with flags that name what the link names. The link path
  // stays empty, and announce then prints nothing.
  Result<session::OpenedEnvironment> flagged = open(s, argsOf({"--project=" + web.id, "--env=production"}));
  ASSERT_TRUE(flagged) << flagged.error().message();
  std::ostringstream quiet;
  session::announce(*flagged, quiet);
  EXPECT_EQ(quiet.str(), "");

  // linkNotice returns the text without a line end; announce adds it. The escape character in the
  // name is shown as a question mark.
  EXPECT_EQ(session::linkNotice("personal", "Mine", "dev\x1b", "/x/.brindlekeep.json"),
            "brindlekeep: using personal / Mine / dev? from /x/.brindlekeep.json");
  session::OpenedEnvironment personal;
  // Filled in by hand to set Personal and an organization name together, where Personal must win.
  personal.project.Personal = true;
  personal.project.OrganizationName = "ignored";
  personal.project.Name = "Mine";
  personal.env.Name = "dev";
  personal.link = "/x/.brindlekeep.json";
  std::ostringstream shown;
  session::announce(personal, shown);
  EXPECT_EQ(shown.str(), "brindlekeep: using personal / Mine / dev from /x/.brindlekeep.json\n");
}

// Escrow: the environment key sealed to Acme's team key, which alice granted to me.
class EscrowTest : public OpenTest {
 public:
  EnvRef shared;
  void SetUp() override {
    OpenTest::SetUp();
    shared = world().addEnvironment(web, "shared");
    world().Escrow(shared, alice);
  }
  devserver::Organization& org() { return world().organization(acme); }
};

TEST_F(EscrowTest, EscrowOnlyAccess) {
  Result<session::OpenedEnvironment> o = openAs(me, "shared");
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_TRUE(o->key == env(shared).key());
  const std::vector<std::string> paths = stand.takePaths();
  // The organization is asked for last, once the environment list has shown that no grant of mine
  // will do.
  EXPECT_EQ(paths.back(), "GET /api/orgs/" + acme.id);

  config::Pins pins = pinsOf(me);
  EXPECT_EQ(*pins.People, (std::map<std::string, std::string>{{user(alice).id, fingerprintOf(user(alice))}}));
  EXPECT_EQ(*pins.Orgs, (std::map<std::string, int64_t>{{acme.id, 1}}));
  EXPECT_EQ(*pins.Envs, (std::map<std::string, int64_t>{{shared.id, 1}}));
  // Both keys on the path leave a check value: the environment's under "envs:" and the team's
  // under "orgs:", each at version 1. Alice signed both steps but has one entry among the people.
  EXPECT_EQ(*pins.Keys, (std::map<std::string, std::string>{
                            {"envs:" + shared.id + ":1", vault::pinCheck(env(shared).key())},
                            {"orgs:" + acme.id + ":1", vault::pinCheck(org().team_keys.at(1))}}));
}

TEST_F(EscrowTest, GrantOfAnOldVersionFallsBackToEscrow) {
  world().Escrow(prod, alice);
  ASSERT_TRUE(openAs(me));
  EXPECT_EQ(stand.takePaths().size(), 2u);  // a current grant: no escrow, no organization

  const devserver::StoredGrant stale = env(prod).grants.at(user(me).id);
  world().rotateEnvironmentKey(prod, alice);
  env(prod).grants.insert_or_assign(user(me).id, stale);
  Result<session::OpenedEnvironment> o = openAs(me);
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_TRUE(o->key == env(prod).key());
  EXPECT_EQ(stand.takePaths().back(), "GET /api/orgs/" + acme.id);

  env(prod).escrow.reset();
  expectRefused(std::string(kNoAccess) + "production");
}

TEST_F(EscrowTest, TeamKeyRolledBack) {
  world().rotateTeamKey(acme, alice);
  // Seals the environment to the team's new key. Without this the escrow would still belong to
  // team key version 1 and the open would end in the no-access message.
  world().Escrow(shared, alice);
  ASSERT_TRUE(openAs(me, "shared"));
  EXPECT_EQ(pinsOf(me).Orgs->at(acme.id), 2);
  org().key_version = 1;
  // Has to go back together with the team's version. If the two disagreed, the escrow would be
  // passed over as one for another team key and the rollback check would not be what answers.
  env(shared).escrow->org_key_version = 1;
  expectRefused(
      "the server offered an older team key (version 1) than one this device already used (version 2): "
      "nothing "
      "was decrypted",
      "shared");
}

// One lie about the team or the escrow, each on a world of its own.
struct EscrowLie {
  // Becomes the last part of the test's name, so it must be unique in the list and made of
  // letters, digits or underscores.
  const char* name;
  std::function<void(EscrowTest&)> lie;
  // Called after `lie`, so it can read the changed world, such as alice's new fingerprint. It is a
  // function for that reason, not a fixed text.
  std::function<std::string(EscrowTest&)> want;
  bool teamRecordStays = false;  // the team key was confirmed before the escrow failed
};

std::string noAccessToShared(EscrowTest&) { return std::string(kNoAccess) + "shared"; }
std::string invalidID(EscrowTest&) { return "the server returned an invalid identifier"; }

class EscrowRefusal : public EscrowTest, public ::testing::WithParamInterface<EscrowLie> {};

TEST_P(EscrowRefusal, RefusedWithoutChangingThePins) {
  // alice pinned first, so that no refusal below could be a first-use pin.
  ASSERT_TRUE(openAs(me));
  const config::Pins before = pinsOf(me);
  const std::string beforeBytes = pinsBytes();
  GetParam().lie(*this);
  const std::string want = GetParam().want(*this);
  EXPECT_EQ(messageOf(openAs(me, "shared")), want);
  if (!GetParam().teamRecordStays) {
    EXPECT_EQ(pinsBytes(), beforeBytes) << "a refusal changed the pins file";
  } else {
    // The team key is opened and pinned before the escrow's signature is checked. The file
    // therefore gains the team's version 1 and its check value, and nothing about `shared`. Pins
    // are compared here instead of bytes, since the file was saved again.
    config::Pins expected = before;
    (*expected.Orgs)[acme.id] = 1;
    (*expected.Keys)["orgs:" + acme.id + ":1"] = vault::pinCheck(org().team_keys.at(1));
    EXPECT_EQ(pinsOf(me), expected);
  }
}

// Missing pieces read as no access: no grant of the team key, no wrapped private key, or an escrow
// left at team version 1 after the team moved to 2. A project that claims to be personal yet holds
// an escrow has an empty organization id, which counts as an invalid identifier. The rest are
// damaged or changed keys, each stopped at its own step.
INSTANTIATE_TEST_SUITE_P(
    Lies, EscrowRefusal,
    ::testing::Values(
        EscrowLie{"NoTeamKeyGrant", [](EscrowTest& t) { t.org().member_keys.erase(t.user(t.me).id); },
                  noAccessToShared},
        EscrowLie{"NoWrappedTeamPrivateKey", [](EscrowTest& t) { t.org().wrapped_private_key.reset(); },
                  noAccessToShared},
        EscrowLie{"EscrowForAnOlderTeamKey", [](EscrowTest& t) { t.world().rotateTeamKey(t.acme, t.alice); },
                  noAccessToShared},
        EscrowLie{"PersonalProject", [](EscrowTest& t) { t.world().project(t.web).organization_id = ""; },
                  invalidID},
        EscrowLie{"MalformedOrganizationID", [](EscrowTest& t) { t.org().id = "acme"; }, invalidID},
        EscrowLie{"MalformedTeamKeyGranter",
                  [](EscrowTest& t) { t.org().member_keys.at(t.user(t.me).id).granted_by = "alice"; },
                  invalidID},
        EscrowLie{"TeamKeyGrantDoesNotVerify",
                  [](EscrowTest& t) { t.org().member_keys.at(t.user(t.me).id).grant.Signature[0] ^= 1; },
                  [](EscrowTest&) {
                    return std::string("the team key could not be verified: it may have been tampered with");
                  }},
        EscrowLie{"TeamKeyGranterChangedKeys",
                  [](EscrowTest& t) {
                    testsupport::replaceKeys(t.user(t.alice));
                    // The grant must offer the new key too, or the case would not show a key that
                    // differs from alice's pin.
                    t.org().member_keys.at(t.user(t.me).id).granter_key =
                        t.user(t.alice).identity.SigningPublicKey;
                  },
                  [](EscrowTest& t) {
                    // The old fingerprint is taken from the pins file, which the refusal leaves
                    // alone, and the new one from alice's replaced keys.
                    return session::IdentityChanged{"alice@example.test",
                                                    t.pinsOf(t.me).People->at(t.user(t.alice).id),
                                                    fingerprintOf(t.user(t.alice))}
                        .message();
                  }},
        EscrowLie{"TeamPrivateKeyDoesNotUnwrap",
                  [](EscrowTest& t) { (*t.org().wrapped_private_key)[8] ^= 1; },
                  [](EscrowTest&) { return std::string("vault: decryption failed"); }},
        EscrowLie{"EscrowDoesNotVerify",
                  [](EscrowTest& t) { t.env(t.shared).escrow->grant.Signature[0] ^= 1; },
                  [](EscrowTest&) { return std::string("vault: signature verification failed"); }, true}),
    [](const ::testing::TestParamInfo<EscrowLie>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bk::commands
