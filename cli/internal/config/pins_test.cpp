/*
 * Runs the load, merge and save paths of the pin file on real files in a temporary directory. The
 * fixture points the configuration directory at a path that does not exist yet, so a test either
 * creates it or leaves that to savePins. Tests plant raw JSON or save records, then compare the
 * decoded maps, the error text or the exact bytes on disk.
 */
#include "config/pins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "sys/file_lock.h"
#include "testing/files.h"

namespace bk::config {
namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using namespace std::chrono_literals;

// Follows the file's path in the message; the tests compare the whole text, so any rewording has
// to be made here as well.
constexpr std::string_view kDamaged =
    " is damaged: restore it from a backup, or delete it and compare fingerprints with your teammates again";

class PinsTest : public ::testing::Test {
 protected:
  // Members are initialised in this order: cfg needs tmp, and env and file need cfg, so moving one
  // up would read a string that is not built yet.
  TempDir tmp;
  std::string cfg = tmp / "cfg";
  ScopedEnv env{"BRINDLEKEEP_CONFIG_DIR", cfg};
  std::string file = cfg + "/known-identities.json";
};

// The inner braces give each optional an empty map. A plain Pins{} would leave all five absent,
// which does not compare equal to what loadPins returns.
Pins emptyPins() { return Pins{{{}}, {{}}, {{}}, {{}}, {{}}}; }

TEST_F(PinsTest, UnknownScopeLoadsAsFiveEmptyMapsAndCreatesNothing) {
  Result<Pins> p = loadPins("https://s|u");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_TRUE(*p == emptyPins());
  EXPECT_FALSE(testsupport::exists(cfg));

  ASSERT_EQ(::mkdir(cfg.c_str(), 0700), 0);
  // A null entry for the account must load like a missing one, with all five maps present.
  testsupport::writeFile(file, R"({"other":{"people":{"x":"y"}},"https://s|u":null})");
  p = loadPins("https://s|u");
  ASSERT_TRUE(p);
  EXPECT_TRUE(*p == emptyPins());
  // Loading must not rewrite the file, not even to tidy the null entry.
  EXPECT_EQ(testsupport::readFile(file), R"({"other":{"people":{"x":"y"}},"https://s|u":null})");
}

TEST_F(PinsTest, FileIsSortedAndKeepsOtherAccountsAsTheyAre) {
  ASSERT_EQ(::mkdir(cfg.c_str(), 0700), 0);
  // Another account's record with absent maps and an unknown member, in unsorted order.
  testsupport::writeFile(file, R"({"z|other":{"PEOPLE":{"u2":"FP2","u1":"FP1"},"orgs":null,"junk":1}})");

  Pins mine = emptyPins();
  (*mine.Envs)["env-b"] = 3;
  (*mine.Envs)["env-a"] = 12;
  (*mine.Past)["u9"] = {"OLD1", "OLD2"};
  (*mine.Keys)["k"] = "check<&>";
  ASSERT_TRUE(savePins("https://s|me", mine));

  // The other account is decoded and written again: PEOPLE is matched as people, the unknown junk
  // member is dropped, and absent maps come out as null. Accounts and map keys are in sorted
  // order, while the list under past keeps its own order.
  EXPECT_EQ(testsupport::readFile(file), R"({
  "https://s|me": {
    "people": {},
    "past": {
      "u9": [
        "OLD1",
        "OLD2"
      ]
    },
    "orgs": {},
    "envs": {
      "env-a": 12,
      "env-b": 3
    },
    "keys": {
      "k": "check\u003c\u0026\u003e"
    }
  },
  "z|other": {
    "people": {
      "u1": "FP1",
      "u2": "FP2"
    },
    "past": null,
    "orgs": null,
    "envs": null,
    "keys": null
  }
})");
  EXPECT_EQ(testsupport::modeOf(file), 0600u);

  Result<Pins> back = loadPins("https://s|me");
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == mine);
  Result<PinFile> whole = loadPinFile();
  ASSERT_TRUE(whole);
  // loadPinFile leaves a null map absent, where loadPins would supply an empty one.
  EXPECT_FALSE(whole->at("z|other").Orgs.has_value());
}

TEST_F(PinsTest, SaveReadsTheFileAgainJustBeforeWriting) {
  Pins a = emptyPins();
  (*a.People)["u"] = "A";
  ASSERT_TRUE(savePins("a", a));
  // Another invocation adds its own account meanwhile.
  std::string now = testsupport::readFile(file);
  // Position 1 is just after the opening brace, and the trailing comma is valid because account a
  // follows.
  now.insert(1, "\n  \"b\": {\"people\": {\"v\": \"B\"}},");
  testsupport::writeFile(file, now);

  (*a.People)["u"] = "A2";
  // This form counts every entry as a change, so A2 replaces A, while account b, unknown to this
  // caller, must survive.
  ASSERT_TRUE(savePins("a", a));
  Result<PinFile> whole = loadPinFile();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 2u);
  EXPECT_EQ(whole->at("b").People->at("v"), "B");
  EXPECT_EQ(whole->at("a").People->at("u"), "A2");
}

// Two saves at the same moment take turns on the lock file: while another invocation holds it,
// a save waits, and then merges what that one wrote instead of renaming over it.
TEST_F(PinsTest, ASaveWaitsForOneInProgress) {
  ASSERT_EQ(::mkdir(cfg.c_str(), 0700), 0);
  // The optional lets the test release the lock midway with reset().
  std::optional<Result<sys::FileLock>> other(sys::FileLock::acquire(cfg + "/known-identities.lock", 0ms));
  ASSERT_TRUE(other->ok());

  std::atomic<bool> saved{false};
  // Use only EXPECT until the join: a failing ASSERT would return and destroy a joinable thread,
  // which terminates the program.
  std::thread mine([&] {
    Pins a = emptyPins();
    (*a.People)["u"] = "A";
    saved = savePins("a", a).ok();
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(saved.load()) << "saved while another save held the lock";
  EXPECT_FALSE(testsupport::exists(file));
  // Written before the lock is released; the other way round, the waiting save could miss b and
  // then have its own result overwritten.
  testsupport::writeFile(file, R"({"b":{"people":{"v":"B"}}})");  // what the other one wrote
  other.reset();
  mine.join();
  EXPECT_TRUE(saved.load());
  Result<PinFile> whole = loadPinFile();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->at("b").People->at("v"), "B");
  EXPECT_EQ(whole->at("a").People->at("u"), "A");
}

TEST_F(PinsTest, NullFileLoadsEmptyAndCanBeSavedOver) {
  ASSERT_EQ(::mkdir(cfg.c_str(), 0700), 0);
  testsupport::writeFile(file, "null");
  Result<PinFile> whole = loadPinFile();
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->empty());
  ASSERT_TRUE(savePins("s", emptyPins()));
  EXPECT_EQ(testsupport::readFile(file),
            "{\n  \"s\": {\n    \"people\": {},\n    \"past\": {},\n    \"orgs\": {},\n    \"envs\": {},\n"
            "    \"keys\": {}\n  }\n}");
}

TEST_F(PinsTest, DamagedFileBlocksLoadingAndSavingUntilDeleted) {
  ASSERT_EQ(::mkdir(cfg.c_str(), 0700), 0);
  // Covers truncated JSON, wrong types at the top, record and map level, and a fractional version.
  // An empty file counts as damaged too, unlike one that holds null.
  for (std::string_view damaged :
       {"{", "[]", "\"text\"", R"({"s":{"people":5}})", R"({"s":{"orgs":{"o":1.5}}})", R"({"s":[]})", ""}) {
    testsupport::writeFile(file, damaged);
    Result<Pins> loaded = loadPins("s");
    ASSERT_FALSE(loaded) << damaged;
    EXPECT_EQ(loaded.error().message(), file + std::string(kDamaged));
    // A save has to read the other accounts first, so it fails as well and leaves the damaged
    // bytes in place.
    Status saved = savePins("s", emptyPins());
    ASSERT_FALSE(saved) << damaged;
    EXPECT_EQ(saved.error().message(), file + std::string(kDamaged));
    EXPECT_EQ(testsupport::readFile(file), damaged);
  }
  ::unlink(file.c_str());
  ASSERT_TRUE(savePins("s", emptyPins()));
}

TEST_F(PinsTest, LinkIsRefused) {
  ASSERT_EQ(::mkdir(cfg.c_str(), 0700), 0);
  // The target is valid JSON, so the refusal can only come from the link.
  testsupport::writeFile(tmp / "elsewhere.json", "{}");
  ASSERT_EQ(::symlink((tmp / "elsewhere.json").c_str(), file.c_str()), 0);
  Result<Pins> loaded = loadPins("s");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), file + " is not a regular file");
  ASSERT_FALSE(savePins("s", emptyPins()));
  EXPECT_EQ(testsupport::readFile(tmp / "elsewhere.json"), "{}");
}

}  // namespace
}  // namespace bk::config
