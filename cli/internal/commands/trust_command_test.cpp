// `trust` against the stand-in service: its usage, the e-mail and fingerprint comparisons, every
// refusal leaving the pins as they were, and the two confirmations.
#include "commands/trust_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/commands.h"
#include "testing/stand.h"

namespace bk::commands {
namespace {

using devserver::UserRef;
using testsupport::argsOf;
using testsupport::fingerprintOf;
using testsupport::messageOf;
using testsupport::Stand;

// Gives each test its own stand with three members of one organization and a project they share.
// Tests change the world or the saved pins, run the command as me, and then compare its result,
// its output and the pins.
class TrustTest : public ::testing::Test {
 protected:
  Stand stand;
  UserRef me, alice, bob;
  devserver::ProjectRef web;

  // The world is filled before the stand starts; tests still change it afterwards through the
  // references kept here.
  void SetUp() override {
    devserver::World& w = stand.world();
    me = w.addUser("me@example.test", "Me");
    alice = w.addUser("alice@example.test", "Alice");
    bob = w.addUser("bob@example.test", "Bob");
    const devserver::OrgRef acme = w.addOrganization("Acme", alice);
    w.addMember(acme, me, alice);
    w.addMember(acme, bob, alice);
    web = w.addProject("Web", acme);
    stand.start();
  }

  devserver::User& user(const UserRef& u) { return stand.world().user(u); }
  // The server URL and the user's id, joined by a bar, select the pins of this user on this
  // server. Pins seeded under this key are the ones the command then reads.
  std::string scope() { return stand.server.URL() + "|" + user(me).id; }
  // Loads the saved pins anew on each call, so a check sees what the command stored rather than
  // what it held in memory.
  config::Pins pins() { return *config::loadPins(scope()); }

  struct Outcome {
    std::string result;  // "ok" or the error
    std::string out;
  };
  // Captures the status and the output separately, so a refusal can be checked for both its
  // message and having printed nothing.
  Outcome trustWith(std::vector<std::string> argv) {
    session::Session s = stand.session(me);
    std::ostringstream out;
    Status st = trust(s, argsOf(std::move(argv)), out);
    return {messageOf(st), out.str()};
  }
  Outcome trustAlice(const std::string& print) {
    return trustWith({"alice@example.test", print, "--project=Web"});
  }
};

// Only spaces and tabs go: the newline stays. The second letter case is two bytes, where c3 a9
// becomes c3 89, and the invalid byte ff passes through unchanged.
TEST(NormalizePrint, DropsSpacesAndTabsAndUpperCases) {
  EXPECT_EQ(normalizePrint(" abcd-ef\tgh -\t23 "), "ABCD-EFGH-23");
  EXPECT_EQ(normalizePrint("abcd\n"), "ABCD\n");
  EXPECT_EQ(normalizePrint("\xc3\xa9-\xff"), "\xc3\x89-\xff");
}

TEST_F(TrustTest, Usage) {
  const std::string usage =
      "usage: brindlekeep trust EMAIL FINGERPRINT [--project P]\nGet the fingerprint from the person "
      "directly (it's "
      "on their dashboard), not from this tool or the server";
  // A flag doesn't count as a positional argument, so the row with only --project has none and
  // gets the usage text as well.
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {}, {"alice@example.test"}, {"alice@example.test", "AAAA", "extra"}, {"--project=Web"}}) {
    EXPECT_EQ(trustWith(argv).result, usage) << argv.size();
  }
  // The argument count is checked before the project is looked up, so no request has reached the
  // service.
  EXPECT_TRUE(stand.takePaths().empty());
}

TEST_F(TrustTest, FirstTrustAcceptsLooseTypingAndStoresTheCanonicalText) {
  const std::string print = fingerprintOf(user(alice));
  std::string typed;
  // The cast to unsigned char is required: std::tolower is undefined for negative values other
  // than EOF.
  for (char c : print) typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Blanks in the middle and at the front are dropped by normalizing. The offset of 10 needs a
  // fingerprint of at least that length, or insert throws.
  typed.insert(10, " \t ");
  typed.insert(0, "\t");
  const Outcome o = trustWith({"ALICE@Example.TEST", typed, "--project=web"});
  ASSERT_EQ(o.result, "ok");
  EXPECT_EQ(o.out, "Now trusting alice@example.test with fingerprint " + print + ".\n");
  // The pin equals the computed fingerprint with its original case and spacing, although the typed
  // one was lower case with blanks added.
  EXPECT_EQ(*pins().People, (std::map<std::string, std::string>{{user(alice).id, print}}));
  EXPECT_TRUE(pins().Past->empty());
}

// Envs and Keys are seeded only so that the final comparison of the whole pins shows that trust
// carries them through unchanged.
TEST_F(TrustTest, ReplacingAPinKeepsEachOldPrintOnceAndLeavesKeyRecordsAlone) {
  const std::string a = fingerprintOf(user(alice));
  config::Pins seeded = *config::loadPins(scope());
  (*seeded.Envs)["e0000000-0000-4000-8000-000000000001"] = 4;
  (*seeded.Keys)["envs:e0000000-0000-4000-8000-000000000001:4"] = "check";
  ASSERT_TRUE(config::savePins(scope(), seeded));

  ASSERT_EQ(trustAlice(a).result, "ok");
  // The same fingerprint again: saved unchanged, the short confirmation.
  const std::string before = stand.config.pinsBytes();
  EXPECT_EQ(trustAlice(a).out, "Now trusting alice@example.test with fingerprint " + a + ".\n");
  // Old and new fingerprints are equal, so nothing moves to the past list and the saved bytes come
  // out identical.
  EXPECT_EQ(stand.config.pinsBytes(), before);

  // From here the service offers a new key for alice; the old keys are kept so that they can be
  // offered again below.
  devserver::UserKeys keysA = testsupport::replaceKeys(user(alice));
  const std::string b = fingerprintOf(user(alice));
  EXPECT_EQ(trustAlice(b).out,
            "Now trusting alice@example.test with fingerprint " + b + " (was " + a + ").\n");
  // The old keys apply only inside the callback. The trust call after it needs the new key back,
  // as it passes b and must match what the service offers.
  testsupport::withKeys(user(alice), keysA, [&] {
    EXPECT_EQ(trustAlice(a).out,
              "Now trusting alice@example.test with fingerprint " + a + " (was " + b + ").\n");
  });
  EXPECT_EQ(trustAlice(b).out,
            "Now trusting alice@example.test with fingerprint " + b + " (was " + a + ").\n");

  config::Pins want = seeded;
  (*want.People)[user(alice).id] = b;
  (*want.Past)[user(alice).id] = {a, b};
  // Step by step, the past list is {a} after a to b, {a, b} after b to a, and still {a, b} after
  // the last change, because a is already in it.
  EXPECT_EQ(pins(), want);
}

// Whether a fingerprint was replaced depends on the current pin alone. With none, the confirmation
// has no "was" part and the past list gains no entry.
TEST_F(TrustTest, PastEntriesWithoutAPinGetTheShortConfirmation) {
  config::Pins seeded = *config::loadPins(scope());
  (*seeded.Past)[user(alice).id] = {"OLD-PRINT"};
  ASSERT_TRUE(config::savePins(scope(), seeded));
  const std::string print = fingerprintOf(user(alice));
  EXPECT_EQ(trustAlice(print).out, "Now trusting alice@example.test with fingerprint " + print + ".\n");
  EXPECT_EQ(pins().Past->at(user(alice).id), std::vector<std::string>{"OLD-PRINT"});
}

TEST_F(TrustTest, RefusalsChangeNothing) {
  config::Pins seeded = *config::loadPins(scope());
  (*seeded.People)[user(alice).id] = "PINNED";
  ASSERT_TRUE(config::savePins(scope(), seeded));
  // Taken after seeding a pin for alice, so an overwritten pin, a new past entry or a changed pin
  // for anyone else would show up as different bytes.
  const std::string before = stand.config.pinsBytes();
  const std::string print = fingerprintOf(user(alice));
  // Hyphens are part of the comparison form, so the right fingerprint without them must be refused
  // with the same message as a wrong one.
  std::string unhyphenated = print;
  std::erase(unhyphenated, '-');
  const std::string mismatch =
      "that fingerprint doesn't match the key the server is offering for alice@example.test, so nothing was "
      "changed. "
      "If they read it to you correctly, the server is offering the wrong key: don't share anything with "
      "them and "
      "contact support";

  struct Case {
    const char* name;
    // Changes what the service will report just before the command runs; rows whose fault lies in
    // the arguments leave it empty.
    std::function<void()> lie;
    std::vector<std::string> argv;
    std::string want;
  } cases[] = {
      {"nobody",
       [] {},
       {"carol@example.test", print, "--project=Web"},
       "nobody with the email carol@example.test is on Web"},
      {"nobody, unsafe text",
       [&] { stand.world().project(web).name = "W\neb"; },
       {"carol\x1b@example.test", print, "--project=Web"},
       "nobody with the email carol?@example.test is on W\\neb"},
      {"two accounts",
       [&] { user(bob).email = "Alice@Example.test"; },
       {"alice@example.test", print, "--project=Web"},
       "the server listed more than one account with the email alice@example.test: nothing was changed"},
      {"own account",
       [] {},
       {"ME@example.test", fingerprintOf(user(me)), "--project=Web"},
       "that's your own account: your identity comes from the keys saved on this device"},
      {"listed key without fingerprint",
       [&] { user(alice).identity.SigningPublicKey = "AAAA"; },
       {"alice@example.test", print, "--project=Web"},
       "the server returned an invalid identifier"},
      {"another key", [] {}, {"alice@example.test", fingerprintOf(user(bob)), "--project=Web"}, mismatch},
      {"without hyphens", [] {}, {"alice@example.test", unhyphenated, "--project=Web"}, mismatch},
      {"unknown project",
       [] {},
       {"alice@example.test", print, "--project=Nope"},
       "no project called \"Nope\" that you can see. You can see: web"},
  };
  for (const Case& c : cases) {
    // Each lie on the world as it was.
    const std::string projectName = stand.world().project(web).name;
    const std::string bobEmail = user(bob).email;
    const std::string aliceKey = user(alice).identity.SigningPublicKey;
    // The originals are saved above before this call, as it may overwrite any of the three.
    c.lie();
    const Outcome o = trustWith(c.argv);
    EXPECT_EQ(o.result, c.want) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_EQ(stand.config.pinsBytes(), before) << c.name;
    // Without this reset a row would spoil later ones: bob would keep alice's address, and the
    // rows after it that name her would stop at the two-accounts refusal instead of their own.
    stand.world().project(web).name = projectName;
    user(bob).email = bobEmail;
    user(alice).identity.SigningPublicKey = aliceKey;
  }

  // Without --project and without a link in the working directory.
  testsupport::ScopedCwd cwd(stand.config.dir.path());
  // With neither a flag nor a link no project can be chosen, so the command stops there and the
  // pins stay as seeded.
  EXPECT_EQ(trustWith({"alice@example.test", print}).result,
            "choose a project with --project, or link this directory with `brindlekeep link --project P "
            "--env E`. You can see: web");
  EXPECT_EQ(stand.config.pinsBytes(), before);
}

}  // namespace
}  // namespace bk::commands
