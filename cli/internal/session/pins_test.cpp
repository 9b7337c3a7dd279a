// The pinning rules, decided on records in memory: what each rule accepts, what it refuses with
// which message, and exactly when the pins file is written.
#include "session/pins.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "testing/accounts.h"
#include "testing/files.h"
#include "vault/kdf.h"

namespace bk::session {
namespace {

using testsupport::ConfigDir;
using testsupport::messageOf;
using testsupport::User;

constexpr char kServer[] = "https://vault.example.test";
constexpr char kEnv[] = "e0000000-0000-4000-8000-000000000001";
constexpr char kOtherEnv[] = "e0000000-0000-4000-8000-000000000002";
constexpr char kOrg[] = "0a000000-0000-4000-8000-000000000001";

std::string changed(std::string_view who, std::string_view was, std::string_view now) {
  return IdentityChanged{std::string(who), std::string(was), std::string(now)}.message();
}

const char kNeverVerified[] =
    "this key was shared using an identity this device has never verified, so it wasn't opened: ask someone "
    "who "
    "has access to share it with you again";

class PinsTest : public ::testing::Test {
 protected:
  ConfigDir config;
  User me{"11111111-1111-4111-8111-111111111111", "me@example.test", "Me"};
  User alice{"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa", "alice@example.test", "Alice"};
  std::string scope = std::string(kServer) + "|" + me.id;

  // Writes the pins of this account compactly, so that any save (always indented) shows.
  void seed(const config::Pins& pins) {
    config::PinFile file{{scope, pins}};
    testsupport::writeFile(config.pinsFile(), json::encode(file));
  }
  config::Pins saved() { return *config::loadPins(scope); }
};

config::Pins emptyPins() {
  config::Pins p;
  p.People.emplace();
  p.Past.emplace();
  p.Orgs.emplace();
  p.Envs.emplace();
  p.Keys.emplace();
  return p;
}

TEST_F(PinsTest, GuardRefusesOlderVersionsAndReportsWhatWasUsed) {
  config::Pins pins = emptyPins();
  (*pins.Envs)[kEnv] = 3;
  (*pins.Orgs)[kOrg] = 3;
  (*pins.Keys)[std::string("envs:") + kEnv + ":3"] = "check";
  seed(pins);
  const std::string before = config.pinsBytes();
  Session s = me.session(kServer);

  struct Case {
    KeyKind kind;
    std::string id;
    int64_t version;
    std::string want;  // "seen/confirmed" answers, or the refusal
  } cases[] = {
      {KeyKind::environment, kEnv, 2,
       "the server offered an older environment key (version 2) than one this device already used (version "
       "3): "
       "nothing was decrypted"},
      {KeyKind::team, kOrg, 2,
       "the server offered an older team key (version 2) than one this device already used (version 3): "
       "nothing "
       "was decrypted"},
      {KeyKind::environment, kEnv, 3, "seen confirmed"},
      {KeyKind::environment, kEnv, 4, "seen"},
      {KeyKind::team, kOrg, 3, "seen"},  // no check value recorded for the team key
      {KeyKind::environment, kOtherEnv, 1, ""},
  };
  for (const Case& c : cases) {
    Result<KeyUse> use = guardKey(s, c.kind, c.id, c.version);
    const std::string got = !use
                                ? use.error().message()
                                : std::string(use->seen ? "seen" : "") + (use->confirmed ? " confirmed" : "");
    EXPECT_EQ(got, c.want) << c.id << " v" << c.version;
  }
  EXPECT_EQ(config.pinsBytes(), before);
}

TEST_F(PinsTest, ConfirmRemembersNewVersionsAndDropsTheChecksTheyReplace) {
  const vault::SecretBytes key3 = devserver::newSymmetricKey(), key4 = devserver::newSymmetricKey();
  const std::string env = std::string("envs:") + kEnv + ":";
  config::Pins pins = emptyPins();
  (*pins.Envs)[kEnv] = 3;
  (*pins.Keys)[env + "1"] = "kept: below the stored version";
  (*pins.Keys)[env + "3"] = vault::pinCheck(key3);
  (*pins.Keys)[env + "03"] = "kept: not a version's name";
  (*pins.Keys)[std::string("orgs:") + kEnv + ":3"] = "kept: another kind";
  (*pins.Keys)[std::string("envs:") + kOtherEnv + ":3"] = "kept: another environment";
  seed(pins);
  Session s = me.session(kServer);

  ASSERT_EQ(messageOf(confirmKey(s, KeyKind::environment, kEnv, 4, key4)), "ok");
  config::Pins want = pins;
  (*want.Envs)[kEnv] = 4;
  want.Keys->erase(env + "3");
  (*want.Keys)[env + "4"] = vault::pinCheck(key4);
  EXPECT_EQ(saved(), want);
  EXPECT_EQ(*s.pins, want);

  // A version far ahead is remembered without walking the versions in between.
  ASSERT_EQ(messageOf(confirmKey(s, KeyKind::environment, kEnv, std::numeric_limits<int64_t>::max(), key3)),
            "ok");
  EXPECT_EQ(saved().Envs->at(kEnv), std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(saved().Keys->contains(env + "4"));
  EXPECT_TRUE(saved().Keys->contains(env + "1"));
}

TEST_F(PinsTest, ConfirmSavesOnlyWhatIsNew) {
  const vault::SecretBytes key = devserver::newSymmetricKey(), other = devserver::newSymmetricKey();
  config::Pins pins = emptyPins();
  (*pins.Envs)[kEnv] = 3;
  (*pins.Keys)[std::string("envs:") + kEnv + ":3"] = vault::pinCheck(key);
  seed(pins);
  const std::string before = config.pinsBytes();
  Session s = me.session(kServer);

  // The same key at a known version: nothing to write.
  EXPECT_EQ(messageOf(confirmKey(s, KeyKind::environment, kEnv, 3, key)), "ok");
  EXPECT_EQ(config.pinsBytes(), before);
  // Other key material under a version already used is a lie.
  EXPECT_EQ(
      messageOf(confirmKey(s, KeyKind::environment, kEnv, 3, other)),
      "the key the server offered is not the one this device used before at the same version: nothing was "
      "opened. Contact support, this should never happen");
  EXPECT_EQ(config.pinsBytes(), before);
  EXPECT_EQ(*s.pins, pins);
  // A team key is remembered apart from the environment key of the same id.
  EXPECT_EQ(messageOf(confirmKey(s, KeyKind::team, kEnv, 3, other)), "ok");
  EXPECT_EQ(saved().Orgs->at(kEnv), 3);
  EXPECT_EQ(saved().Keys->at(std::string("orgs:") + kEnv + ":3"), vault::pinCheck(other));
}

TEST_F(PinsTest, PinsAreLoadedOnceAndSaveFailuresAreReported) {
  Session s = me.session(kServer);
  Result<config::Pins*> first = loadPins(s);
  ASSERT_TRUE(first);
  // Another account's record written meanwhile is kept by the next save, but this invocation
  // does not read the file again.
  config::Pins theirs = emptyPins();
  (*theirs.Envs)[kEnv] = 7;
  ASSERT_TRUE(config::savePins("https://other.example.test|" + me.id, theirs));
  Result<config::Pins*> second = loadPins(s);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);

  ASSERT_EQ(messageOf(confirmKey(s, KeyKind::environment, kEnv, 1, devserver::newSymmetricKey())), "ok");
  EXPECT_EQ(config::loadPins("https://other.example.test|" + me.id)->Envs->at(kEnv), 7);

  testsupport::writeFile(config.pinsFile(), "{not json");
  EXPECT_EQ(
      messageOf(confirmKey(s, KeyKind::environment, kEnv, 2, devserver::newSymmetricKey())),
      config.pinsFile() +
          " is damaged: restore it from a backup, or delete it and compare fingerprints with your teammates "
          "again");
  EXPECT_EQ(config.pinsBytes(), "{not json");
}

// Two invocations of one account: the second runs from start to end in its own process while the
// first still holds what it loaded. When the first saves, nothing the second pinned is lost.
TEST_F(PinsTest, ASaveMergesIntoWhatAnotherInvocationSavedMeanwhile) {
  const User bob{"bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb", "bob@example.test", "Bob"};
  const User carol{"cccccccc-cccc-4ccc-8ccc-cccccccccccc", "carol@example.test", "Carol"};
  const User daveThere{"dddddddd-dddd-4ddd-8ddd-dddddddddddd", "dave@example.test", "Dave"};
  const User daveHere{daveThere.id, daveThere.email, daveThere.name};  // other keys under his id
  const auto printOf = [](const User& u) { return *vault::fingerprint(u.identity.SigningPublicKey); };
  const auto teamWith = [this](const User& u) {
    ProjectEnvironments envs;
    envs.People = {me.person(), u.person()};
    return envs;
  };
  const vault::SecretBytes key3 = devserver::newSymmetricKey(), key4 = devserver::newSymmetricKey(),
                           key6 = devserver::newSymmetricKey(), team = devserver::newSymmetricKey();
  const std::string env = std::string("envs:") + kEnv + ":";

  config::Pins before = emptyPins();
  (*before.People)[alice.id] = printOf(alice);
  (*before.Envs)[kEnv] = 3;
  (*before.Keys)[env + "3"] = vault::pinCheck(key3);
  seed(before);

  // Two invocations read the file; a third runs from start to end in its own process meanwhile.
  Session first = me.session(kServer), late = me.session(kServer);
  ASSERT_TRUE(loadPins(first));
  ASSERT_TRUE(loadPins(late));
  const std::string second = testsupport::inChild([&] {
    Session s = me.session(kServer);
    return messageOf(confirmKey(s, KeyKind::environment, kEnv, 6, key6)) + " " +
           messageOf(confirmKey(s, KeyKind::team, kOrg, 2, team)) + " " +
           messageOf(trusted(s, teamWith(bob), bob.id)) + " " +
           messageOf(trusted(s, teamWith(daveThere), daveThere.id));
  });
  ASSERT_EQ(second, "ok ok ok ok");

  // The first goes on from its own copy, where version 3 is the last one used.
  ASSERT_TRUE(guardKey(first, KeyKind::environment, kEnv, 4));
  EXPECT_EQ(messageOf(confirmKey(first, KeyKind::environment, kEnv, 4, key4)), "ok");
  EXPECT_EQ(messageOf(trusted(first, teamWith(carol), carol.id)), "ok");
  // The last one pins another key for dave: its pin is current, the other one stays as a past key.
  EXPECT_EQ(messageOf(trusted(late, teamWith(daveHere), daveHere.id)), "ok");

  config::Pins want = before;
  (*want.People)[bob.id] = printOf(bob);
  (*want.People)[carol.id] = printOf(carol);
  (*want.People)[daveHere.id] = printOf(daveHere);
  (*want.Past)[daveHere.id] = {printOf(daveThere)};
  (*want.Envs)[kEnv] = 6;  // never lowered to the 4 confirmed from the stale copy
  (*want.Orgs)[kOrg] = 2;
  want.Keys->erase(env + "3");
  (*want.Keys)[env + "4"] = vault::pinCheck(key4);
  (*want.Keys)[env + "6"] = vault::pinCheck(key6);
  (*want.Keys)[std::string("orgs:") + kOrg + ":2"] = vault::pinCheck(team);
  EXPECT_EQ(saved(), want);
  EXPECT_EQ(*late.pins, want);
  // What a save merged is what that invocation judges by from then on.
  EXPECT_EQ(messageOf(guardKey(first, KeyKind::environment, kEnv, 5)),
            "the server offered an older environment key (version 5) than one this device already used "
            "(version 6): nothing was decrypted");
}

// One signer decision: the pins before, what the server lists and offers, and what comes of it.
struct SignerCase {
  const char* name;
  const char* pin;      // "", "old" or "new": alice's pinned key
  const char* past;     // "", "old" or "new": alice's one past key
  const char* listed;   // "", "old", "new": the key the people list shows for alice ("" = not listed)
  const char* offered;  // "", "old", "new", "stranger" or "junk"
  KeyUse use;
  const char* want;       // "accept" or the refusal (with OLD/NEW/ALICE placeholders)
  const char* pinAfter;   // alice's pin after the decision ("" = none)
  const char* pastAfter;  // alice's past after ("" = none; "old,new" = both)
};

const SignerCase kSignerCases[] = {
    // Offered key present.
    {"pinned key", "new", "", "new", "new", {true, false}, "accept", "new", ""},
    {"past key, version confirmed", "new", "old", "new", "old", {true, true}, "accept", "new", "old"},
    {"past key, first open", "new", "old", "new", "old", {false, false}, "accept", "new", "old"},
    {"past key, newer version", "new", "old", "new", "old", {true, false}, kNeverVerified, "new", "old"},
    {"listed key differs from pin", "old", "", "new", "new", {true, false}, "changed OLD NEW", "old", ""},
    {"listed key differs from pin, first open",
     "old",
     "",
     "new",
     "new",
     {false, false},
     "changed OLD NEW",
     "old",
     ""},
    {"listed key differs from last past key",
     "",
     "old",
     "new",
     "new",
     {true, true},
     "changed OLD NEW",
     "",
     "old"},
    {"first use, listed", "", "", "new", "new", {false, false}, "accept", "new", ""},
    {"first use, not listed", "", "", "old", "new", {false, false}, "accept", "", "new"},
    {"first use, not on the project", "", "", "", "new", {false, false}, "accept", "", "new"},
    {"key in use, listed, never pinned", "", "", "new", "new", {true, false}, "changed NEVER NEW", "", ""},
    {"key in use, not listed, never pinned", "", "", "old", "new", {true, true}, kNeverVerified, "", ""},
    {"key in use, someone else's key",
     "new",
     "",
     "new",
     "stranger",
     {true, false},
     kNeverVerified,
     "new",
     ""},
    {"offered key without fingerprint",
     "",
     "",
     "new",
     "junk",
     {false, false},
     "the server returned an invalid identifier",
     "",
     ""},
    // No offered key: judged by the listed key.
    {"listed, first met", "", "", "new", "", {true, true}, "accept", "new", ""},
    {"listed, pinned", "new", "", "new", "", {true, false}, "accept", "new", ""},
    {"listed key differs from pin, no offer",
     "old",
     "",
     "new",
     "",
     {false, false},
     "changed OLD NEW",
     "old",
     ""},
    {"listed equals last past key", "", "old", "old", "", {true, false}, "accept", "", "old"},
    {"listed differs from last past key", "", "old", "new", "", {true, false}, "changed OLD NEW", "", "old"},
    {"signer left the project",
     "new",
     "",
     "",
     "",
     {true, true},
     "someone who shared this environment's key is no longer on the project: ask an admin to replace its key",
     "new",
     ""},
    {"listed key without fingerprint",
     "",
     "",
     "junk",
     "",
     {false, false},
     "the server returned an invalid identifier",
     "",
     ""},
};

TEST_F(PinsTest, SignerDecisions) {
  const User old{alice.id, alice.email, alice.name};  // alice's keys before she replaced them
  const User stranger{alice.id, "mallory@example.test"};
  const auto keyOf = [&](std::string_view which) -> std::string {
    if (which == "old") return old.identity.SigningPublicKey;
    if (which == "new") return alice.identity.SigningPublicKey;
    if (which == "stranger") return stranger.identity.SigningPublicKey;
    if (which == "junk") return "AAAA";
    return "";
  };
  const auto printOf = [&](std::string_view which) { return *vault::fingerprint(keyOf(which)); };

  for (const SignerCase& c : kSignerCases) {
    SCOPED_TRACE(c.name);
    ConfigDir dir;
    config::Pins pins = emptyPins();
    if (*c.pin) (*pins.People)[alice.id] = printOf(c.pin);
    if (*c.past) (*pins.Past)[alice.id] = {printOf(c.past)};
    config::PinFile file{{scope, pins}};
    testsupport::writeFile(dir.pinsFile(), json::encode(file));
    const std::string before = dir.pinsBytes();

    ProjectEnvironments envs;
    envs.People.push_back(me.person());
    if (*c.listed) {
      Person p = alice.person();
      p.SigningPublicKey = keyOf(c.listed);
      envs.People.push_back(p);
    }
    Session s = me.session(kServer);
    Result<vault::Identity> got = trustedSigner(s, envs, alice.id, keyOf(c.offered), c.use);

    std::string want = c.want;
    if (want.starts_with("changed")) {
      const bool never = want.find("NEVER") != std::string::npos;
      want = changed(alice.email, never ? "(never verified on this device)" : printOf("old"), printOf("new"));
    }
    if (want == "accept") {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->UserID, alice.id);
      EXPECT_EQ(got->SigningPublicKey, *c.offered ? keyOf(c.offered) : keyOf(c.listed));
    } else {
      EXPECT_EQ(messageOf(got), want);
      EXPECT_EQ(dir.pinsBytes(), before) << "a refusal changed the pins file";
      if (want.find("identity key needs checking") != std::string::npos) {
        EXPECT_TRUE(got.error().is(kIdentityChanged));
        ASSERT_NE(got.error().as<IdentityChanged>(), nullptr);
      }
    }

    config::Pins after = *config::loadPins(scope);
    EXPECT_EQ(after.People->contains(alice.id) ? after.People->at(alice.id) : "",
              *c.pinAfter ? printOf(c.pinAfter) : "");
    std::vector<std::string> pastAfter;
    for (std::string_view rest = c.pastAfter; !rest.empty();) {
      const size_t comma = rest.find(',');
      pastAfter.push_back(printOf(rest.substr(0, comma)));
      rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
    }
    EXPECT_EQ(after.Past->contains(alice.id) ? after.Past->at(alice.id) : std::vector<std::string>{},
              pastAfter);
    // Nothing is written unless a pin was added.
    const bool added = std::string_view(c.pinAfter) != c.pin || std::string_view(c.pastAfter) != c.past;
    EXPECT_EQ(dir.pinsBytes() != before, added);
    EXPECT_TRUE(!s.pins || *s.pins == after);
  }
}

TEST_F(PinsTest, OwnGrantsAreJudgedByTheSavedKeysAlone) {
  // A damaged pins file shows that the pins are not read at all.
  testsupport::writeFile(config.pinsFile(), "damaged");
  User impostor{me.id, me.email};
  ProjectEnvironments envs;
  envs.People.push_back(impostor.person());  // the people list is not consulted either
  Session s = me.session(kServer);

  for (const std::string& offered : {std::string(), me.identity.SigningPublicKey}) {
    Result<vault::Identity> got = trustedSigner(s, envs, me.id, offered, {true, false});
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->PublicKey, me.identity.PublicKey);
    EXPECT_EQ(got->SigningPublicKey, me.identity.SigningPublicKey);
    EXPECT_EQ(got->KeyBindingSignature, me.identity.KeyBindingSignature);
  }
  EXPECT_EQ(messageOf(trustedSigner(s, envs, me.id, impostor.identity.SigningPublicKey, {false, false})),
            "the server presented keys for your own account that are not yours: nothing was opened. Contact "
            "support, this should never happen");
  EXPECT_FALSE(s.pins);
  EXPECT_EQ(config.pinsBytes(), "damaged");
}

TEST_F(PinsTest, OfferedKeyNeedsAValidSigner) {
  Session s = me.session(kServer);
  ProjectEnvironments envs;
  envs.People.push_back(alice.person());
  for (std::string signer : {"{" + alice.id + "}", std::string("not-an-id")}) {
    EXPECT_EQ(messageOf(trustedSigner(s, envs, signer, alice.identity.SigningPublicKey, {false, false})),
              "the server returned an invalid identifier");
  }
  EXPECT_EQ(config.pinsBytes(), "<absent>");
}

TEST_F(PinsTest, ChangedIdentityShowsTheLabelAndAlignsTheFingerprints) {
  ProjectEnvironments envs;
  Person nameOnly = alice.person();
  nameOnly.Email = "";
  nameOnly.Name = "Alice\nAdmin";
  envs.People.push_back(nameOnly);
  const IdentityChanged refusal{envs.label(alice.id), "AAAA", "BBBB"};
  EXPECT_EQ(refusal.message(),
            "Alice\\nAdmin's identity key needs checking before this device uses it.\n"
            "  trusted before: AAAA\n"
            "  offered now:    BBBB\n"
            "Nothing was decrypted or shared. Ask them (not by email) to read you the fingerprint from their "
            "dashboard, then run `brindlekeep trust EMAIL FINGERPRINT` with what they read out.");
  EXPECT_EQ(pinScope(me.session(kServer)), scope);
}

}  // namespace
}  // namespace bk::session
