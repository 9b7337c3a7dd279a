// Fetching and decrypting an environment's items against the stand-in service: paging, ids
// checked before anything is decrypted, byte-order sorting, and the unreadable-items warning.
#include "session/secrets.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "frontend/run.h"
#include "session/machine.h"
#include "session/unreadable.h"
#include "testing/stand.h"

namespace bk::frontend {
namespace {

using devserver::EnvRef;
using devserver::UserRef;
using testsupport::messageOf;
using testsupport::Stand;

// Fixture for one user with one personal project and one environment, dev, granted to that user.
// SetUp fills the world before starting the stand, but tests go on adding and altering items
// afterwards, so each fetch sees the world as the test last left it.
class SecretsTest : public ::testing::Test {
 protected:
  Stand stand;
  UserRef me;
  devserver::ProjectRef mine;
  EnvRef dev;

  void SetUp() override {
    me = stand.world().addUser("me@example.test", "Me");
    mine = stand.world().addPersonalProject("Mine", me);
    dev = stand.world().addEnvironment(mine, "dev");
    stand.world().Grant(dev, me, me);
    stand.start();
  }

  // Hands out a reference into the stand's world, so a change made through it, such as a new item
  // id, is what the next fetch is served.
  devserver::Environment& env(const EnvRef& e) { return stand.world().environment(e); }
  session::Environment record(const EnvRef& e) {
    session::Environment r;
    r.ID = e.id;
    r.Name = env(e).name;
    return r;
  }
  // The key is taken straight from the world, so session::secrets can be exercised without first
  // opening the environment through the session.
  Result<std::vector<session::Secret>> fetch(session::Session& s, const EnvRef& e) {
    return session::secrets(s, record(e), env(e).key());
  }
  // Makes an item undecryptable: another item's ciphertext is bound to that item.
  void spoil(const EnvRef& e, size_t index) {
    // The donor is the next item, wrapping at the end: with two items, index 1 takes from (1 + 1)
    // % 2 = 0. The environment needs at least two items, since a lone one would be given its own
    // ciphertext and stay readable.
    auto& items = env(e).items;
    items[index].ciphertext = items[(index + 1) % items.size()].ciphertext;
  }
};

// Keeps the order of the secrets, so comparing the result checks sorting as well as content.
std::vector<std::string> namesOf(const std::vector<session::Secret>& secrets) {
  std::vector<std::string> names;
  for (const session::Secret& s : secrets) names.push_back(s.Name);
  return names;
}

TEST_F(SecretsTest, EmptyEnvironment) {
  session::Session s = stand.session(me);
  Result<std::vector<session::Secret>> got = fetch(s, dev);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->empty());
  std::ostringstream err;
  session::sayWarnings(s, err);
  EXPECT_EQ(err.str(), "");
}

TEST_F(SecretsTest, SortedByNameInByteOrderWithTheirItems) {
  // In byte order the capitals (0x41 to 0x5A) come before the underscore (0x5F), and that before
  // the small letters (0x61 on). The name starting with 0xC3 must come last, which holds only if
  // bytes compare as unsigned. The name "a" is there twice because duplicates must both survive.
  for (std::string_view name : {"b", "ab", "B", "a", "_x", "Z", "\xc3\xa9", "a"}) {
    stand.world().addItem(dev, name, std::string("value of ") + std::string(name),
                          name == "Z" ? "a note" : "");
  }
  session::Session s = stand.session(me);
  Result<std::vector<session::Secret>> got = fetch(s, dev);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(namesOf(*got), (std::vector<std::string>{"B", "Z", "_x", "a", "a", "ab", "b", "\xc3\xa9"}));
  const session::Secret& z = (*got)[1];
  EXPECT_EQ(z.Value, "value of Z");
  EXPECT_EQ(z.Note, "a note");
  // Z was added sixth, at index 5, but sorts to index 1. Matching the id and wrapped key against
  // items[5] shows that sorting moves a secret together with its item.
  EXPECT_EQ(z.Item.ID, env(dev).items[5].id);
  EXPECT_EQ(z.Item.KeyVersion, 1);
  EXPECT_EQ(z.Item.Revision, 1);
  EXPECT_EQ(z.Item.WrappedKey, env(dev).items[5].wrapped_key);
  EXPECT_TRUE(s.Unreadable.empty());
}

TEST_F(SecretsTest, DroppedSealedTextsGiveBackTheirMemory) {
  for (std::string_view name : {"B", "A"}) stand.world().addItem(dev, name, "value of " + std::string(name));
  session::Session s = stand.session(me);
  Result<std::vector<session::Secret>> kept = fetch(s, dev);
  Result<std::vector<session::Secret>> dropped =
      session::secrets(s, record(dev), env(dev).key(), session::Sealed::kDropped);
  ASSERT_TRUE(kept && dropped);
  ASSERT_EQ(dropped->size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const session::Secret& d = (*dropped)[i];
    EXPECT_EQ(d.Name, (*kept)[i].Name);
    EXPECT_EQ(d.Value, (*kept)[i].Value);
    EXPECT_EQ(d.Item.ID, (*kept)[i].Item.ID);
    EXPECT_EQ(d.Item.Revision, (*kept)[i].Item.Revision);
    // Capacity is compared with that of a fresh string, not with zero, because an empty
    // std::string may have a built-in buffer. Clearing the strings would leave their capacity and
    // fail here.
    EXPECT_EQ(d.Item.WrappedKey.capacity() + d.Item.Ciphertext.capacity(),
              2 * std::string().capacity());  // released, not merely emptied
  }
}

TEST_F(SecretsTest, UnreadableItemsAreLeftOutAndWarnedAboutOnce) {
  for (std::string_view name : {"ONE", "TWO", "THREE", "FOUR", "FIVE"}) stand.world().addItem(dev, name, "v");
  // FOUR takes FIVE's ciphertext and TWO takes THREE's. The donors stay intact, so FIVE, ONE and
  // THREE remain readable.
  spoil(dev, 3);
  spoil(dev, 1);
  const EnvRef ops = stand.world().addEnvironment(mine, "ops");
  stand.world().Grant(ops, me, me);
  stand.world().addItem(ops, "A", "v");
  stand.world().addItem(ops, "B", "v");
  spoil(ops, 0);

  session::Session s = stand.session(me);
  Result<std::vector<session::Secret>> first = fetch(s, dev);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(namesOf(*first), (std::vector<std::string>{"FIVE", "ONE", "THREE"}));
  // The ids follow the order of the items, 1 then 3, although item 3 was spoiled first.
  EXPECT_EQ(s.Unreadable, (std::vector<std::string>{env(dev).items[1].id, env(dev).items[3].id}));
  Result<std::vector<session::Secret>> second = fetch(s, ops);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(namesOf(*second), std::vector<std::string>{"B"});

  std::ostringstream err;
  // The session gathers ids across fetches: two from dev and one from ops make a single warning
  // that counts 3.
  session::sayWarnings(s, err);
  EXPECT_EQ(err.str(), "brindlekeep: WARNING: 3 secret(s) could not be decrypted and were left out (ids: " +
                           env(dev).items[1].id + ", " + env(dev).items[3].id + ", " + env(ops).items[0].id +
                           "). Open the environment in the web app to delete or re-enter them.\n");
  // The first call used up the gathered ids, so a second one must print nothing.
  std::ostringstream again;
  session::sayWarnings(s, again);
  EXPECT_EQ(again.str(), "");
}

TEST_F(SecretsTest, PagesOf200InSequenceOnOneConnection) {
  // At 200 a page, 450 items take three requests, of 200, 200 and 50.
  for (int i = 0; i < 450; ++i) stand.world().addItem(dev, "N" + std::to_string(i), "v");
  session::Session s = stand.session(me);
  Result<std::vector<session::Secret>> got = fetch(s, dev);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->size(), 450u);
  EXPECT_EQ(stand.server.connections(), 1u);
  const std::vector<std::string> paths = stand.takePaths();
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], "GET /api/environments/" + dev.id + "/items?limit=200");
  // The later pages are checked for their limit only; the exact path is pinned for the first page
  // alone.
  for (const std::string& p : paths) EXPECT_NE(p.find("limit=200"), std::string::npos) << p;
}

TEST_F(SecretsTest, AMalformedIdAnywhereFailsTheWholeFetchBeforeDecrypting) {
  // The bad id sits at index 240, on the second page, while the undecryptable item 0 is on the
  // first. Decrypting page by page would record item 0 in Unreadable before the bad id was met, so
  // the empty list below proves that all ids are checked first.
  for (int i = 0; i < 250; ++i) stand.world().addItem(dev, "N" + std::to_string(i), "v");
  spoil(dev, 0);
  env(dev).items[240].id = "item-240";
  session::Session s = stand.session(me);
  EXPECT_EQ(messageOf(fetch(s, dev)), "the server returned an invalid identifier");
  EXPECT_TRUE(s.Unreadable.empty());
}

TEST_F(SecretsTest, RefusedWithoutARequest) {
  session::Session s = stand.session(me);
  // Discards whatever was requested so far, so that the final check sees only what the refused
  // call sent.
  stand.takePaths();
  session::Environment bad = record(dev);
  // Braces around an otherwise valid id are enough to have it refused, and the id would have
  // become part of the request path.
  bad.ID = "{" + dev.id + "}";
  EXPECT_EQ(messageOf(session::secrets(s, bad, env(dev).key())), "the server returned an invalid identifier");
  EXPECT_TRUE(stand.takePaths().empty());
}

TEST_F(SecretsTest, ServerErrorsArePassedOn) {
  stand.world().addItem(dev, "A", "v");
  stand.server.override("GET", "/api/environments/" + dev.id + "/items", [](const devserver::Request&) {
    return std::optional(devserver::errorReply(500, "boom", "the items are on fire"));
  });
  session::Session s = stand.session(me);
  // The message from the error reply must reach the caller unchanged, not replaced by a general
  // one for status 500.
  EXPECT_EQ(messageOf(fetch(s, dev)), "the items are on fire");
  EXPECT_TRUE(s.Unreadable.empty());
}

TEST_F(SecretsTest, TokenSessionsAskUnderMachine) {
  session::Session s = stand.session(me);
  // A non-null machine is what marks a token session, so an empty one will do. The fetch's result
  // is ignored because only the path it asks for matters here.
  s.machine = std::make_shared<session::MachineAccess>();
  stand.takePaths();
  (void)fetch(s, dev);
  const std::vector<std::string> paths = stand.takePaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths[0], "GET /api/machine/environments/" + dev.id + "/items?limit=200");
}

TEST_F(SecretsTest, WarningComesBeforeTheCommandsError) {
  stand.world().addItem(dev, "A", "v");
  stand.world().addItem(dev, "B", "v");
  spoil(dev, 1);
  // run() opens its own session from the saved credentials, so the session helper used by the
  // other tests plays no part.
  ASSERT_TRUE(config::saveCredentials(stand.credentials(me)));
  testsupport::ScopedEnv noCheck("BRINDLEKEEP_NO_UPDATE_CHECK", "1");

  const std::vector<std::string> argv = {"get", "MISSING", "--project=Mine", "--env=dev"};
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(frontend::run(argv, in, out, err), 1);
  EXPECT_EQ(out.str(), "");
  const std::string warning =
      "brindlekeep: WARNING: 1 secret(s) could not be decrypted and were left out (ids: " +
      env(dev).items[1].id + "). Open the environment in the web app to delete or re-enter them.\n";
  // The order matters to the reader: the name asked for may be among the items left out, so the
  // warning has to precede the error about MISSING. The exit code is still 1 and standard output
  // stays empty.
  ASSERT_TRUE(err.str().starts_with(warning)) << err.str();
  const std::string rest = err.str().substr(warning.size());
  EXPECT_TRUE(rest.starts_with("brindlekeep: ") && rest.find("MISSING") != std::string::npos) << rest;
}

}  // namespace
}  // namespace bk::frontend
