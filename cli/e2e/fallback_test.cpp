// The saved copy (--fallback, --offline) through the built program: what it holds, when it
// stands in for the server and when it is refused.
#include <algorithm>
#include <regex>

#include "config/credentials.h"
#include "e2e/harness.h"
#include "encoding/base64.h"
#include "encoding/hex.h"
#include "encoding/rfc3339.h"
#include "offline/copy_file.h"
#include "testing/files.h"

namespace bk {
namespace {

using e2e::Outcome;

// Fixture with one signed-in account that owns a project with two environments. API_KEY is in both
// with different values, so a mixed-up environment shows in the output. Tests usually call save
// while the server answers, then stop it, damage the file or change who asks, and run the program
// again.
class Fallback : public e2e::BinaryTest {
 protected:
  void SetUp() override {
    BinaryTest::SetUp();
    env["BRINDLEKEEP_RETRIES"] = "0";  // a stopped or failing server is stood in for at once
    devserver::World& w = server.world();
    me = w.addUser("me@example.test", "Me");
    web = w.addPersonalProject("Web App", me);
    prod = w.addEnvironment(web, "production");
    dev = w.addEnvironment(web, "development");
    w.Grant(prod, me, me);
    w.Grant(dev, me, me);
    w.addItem(prod, "API_KEY", "prod-key-7f3a");
    w.addItem(prod, "DATABASE_URL", "postgres://db/prod-9c41");
    w.addItem(dev, "API_KEY", "dev-key-2b8e");
    signIn(me);
    // The credentials are read in this process, not in the program's, so this process must be
    // pointed at the same configuration directory. It has to come after signIn, which leaves the
    // credentials to be read.
    testsupport::ScopedEnv dir("BRINDLEKEEP_CONFIG_DIR", config);
    bearer = config::loadCredentials()->Token;
  }

  // The flags of a reading command on production with the copy in `file`.
  std::vector<std::string> reading(std::vector<std::string> args, const std::string& file,
                                   std::vector<std::string> more = {}) {
    // The flags go after the command's own arguments and before `more`: {"get", "API_KEY"} with
    // {"--offline"} becomes get API_KEY --project "Web App" --env production --fallback FILE
    // --offline.
    for (std::string s : {"--project", "Web App", "--env", "production", "--fallback"}) args.push_back(s);
    args.push_back(e2e::shownPath(file));
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Saves a fresh copy of production in `file` while the server answers.
  void save(const std::string& file) {
    // The exit code alone would not prove a save, since a copy that cannot be written is only a
    // warning and still exits with 0. The empty error output proves it. An ASSERT here returns
    // from save only, so the calling test goes on after a failure.
    const Outcome o = run(reading({"export"}, file));
    ASSERT_EQ(o.code, 0) << o.err;
    ASSERT_EQ(o.err, "");
  }

  // `text` with the age of a copy said as "N seconds".
  static std::string ageless(const std::string& text) {
    // Both "saved 1 second ago" and "saved 12 seconds ago" become "saved N seconds ago". An age
    // given in another unit is left as it is and so fails the comparison.
    return std::regex_replace(text, std::regex("saved [0-9]+ seconds? ago"), "saved N seconds ago");
  }

  // "(2026-12-18 07:02 UTC)" for the copy in `file`.
  static std::string savedWhen(const std::string& file) {
    // The time comes from the file itself, so the expected message follows whichever save wrote it
    // last. From 2026-12-18T07:02:31Z the first ten characters give the date and the five from
    // offset 11 give 07:02. An unreadable copy fails the test and yields an empty string.
    Result<offline::Copy> copy = offline::parseCopy(testsupport::readFile(file));
    EXPECT_TRUE(copy);
    return copy ? "(" + copy->SavedAt.substr(0, 10) + " " + copy->SavedAt.substr(11, 5) + " UTC)" : "";
  }

  // The parenthesis is left open because the system's own reason follows it, so callers compare
  // with starts_with.
  std::string unreachable() const {
    return "could not reach " + server.URL() + " (the server you signed in to";
  }

  // A `run` whose child writes its environment block into `block` (entries ending in NUL).
  std::vector<std::string> runChild(const std::string& file, const std::string& block,
                                    std::vector<std::string> more = {}) {
    // `more` must go in through reading, ahead of the "--", because whatever follows "--" belongs
    // to the child.
    std::vector<std::string> args = reading({"run"}, file, more);
    args.push_back("--");
    if (e2e::underWine()) {
      for (std::string s : {e2e::shownPath(e2e::testVariable("BK_E2E_WINDOWS_CHILD")), e2e::shownPath(block),
                            std::string("0")}) {
        args.push_back(s);
      }
    } else {
      // The shell's $$ is its own process id, so the file read is the environment the program
      // started it with. The block's path arrives as $0 and needs no quoting inside the script.
      for (std::string s : {"sh", "-c", "/bin/cat /proc/$$/environ > \"$0\"", block.c_str()})
        args.push_back(s);
    }
    return args;
  }

  // An entry must match whole: it starts the block or follows a NUL, and a NUL ends it.
  // API_KEY=prod therefore does not match API_KEY=prod-key-7f3a, nor does the tail of a longer
  // variable name.
  static bool holds(const std::string& block, const std::string& entry) {
    return block.find(std::string(1, '\0') + entry + '\0') != std::string::npos ||
           block.starts_with(entry + '\0');
  }

  devserver::UserRef me;
  devserver::ProjectRef web;
  devserver::EnvRef prod, dev;
  std::string bearer;
  // This initializer runs after the base class is constructed but before SetUp, so it relies on
  // root being ready by then.
  std::string copy = root / "copy.json";
};

TEST_F(Fallback, ACopyIsSavedPrivatelyAndHoldsNothingInTheClear) {
  save(copy);
  e2e::expectPrivateFile(copy);
  const std::string bytes = testsupport::readFile(copy);
  devserver::World& w = server.world();
  const auto base64 = [](std::span<const uint8_t> b) {
    return encoding::encodeBase64(b, encoding::Base64::kStandard);
  };
  // Variable names count as secrets here as much as their values do, and so do the bearer token
  // and the account's private keys document.
  std::vector<std::string> secrets = {"prod-key-7f3a", "postgres://db/prod-9c41",
                                      "API_KEY",       "DATABASE_URL",
                                      bearer,          w.user(me).private_keys_document};
  // Keys are bytes, so they are looked for in the two text forms a JSON file would be likely to
  // hold. Development's key is included although only production was exported.
  for (const devserver::EnvRef& e : {prod, dev}) {
    secrets.push_back(base64(w.environment(e).key()));
    secrets.push_back(encoding::encodeHex(w.environment(e).key()));
  }
  for (const std::string& secret : secrets) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  // The header stays readable, which also shows that the searches above ran over a real copy and
  // not an empty file.
  EXPECT_NE(bytes.find("\"environmentName\": \"production\""), std::string::npos);

  // A save that cannot be made is a warning: the command's own work is done. (That a failed
  // replacement leaves the file before it whole is the file primitive's, tested with it.)
  const std::string nowhere = root / "missing/copy.json";
  const Outcome o = run(reading({"get", "API_KEY"}, nowhere));
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "prod-key-7f3a\n");
  const std::string shown = e2e::shownPath(nowhere);
  // The system's reason ends the line and varies, so only the start is compared. The newline count
  // then shows that nothing else was printed.
  EXPECT_TRUE(o.err.starts_with("brindlekeep: the copy was not saved (" + shown +
                                " keeps the one it held): could not write " + shown + ": "))
      << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

TEST_F(Fallback, WithTheServerStoppedTheCopyStandsInWithOneWarning) {
  save(copy);
  const std::string when = savedWhen(copy);
  server.stop();
  const std::string warning = "brindlekeep: using the copy of Web App / production saved N seconds ago " +
                              when + ": " + unreachable();

  const std::string block = root / "child-env";
  Outcome o = run(runChild(copy, block));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(ageless(o.err).starts_with(warning)) << o.err;
  // run prints its usual summary after the warning, so this case checks both ends of the output,
  // while export below must print the warning line alone.
  EXPECT_TRUE(
      o.err.ends_with("\nbrindlekeep: unsealed 2 variables from Web App / production on this machine\n"))
      << o.err;
  const std::string entries = testsupport::readFile(block);
  EXPECT_TRUE(holds(entries, "API_KEY=prod-key-7f3a"));
  EXPECT_TRUE(holds(entries, "DATABASE_URL=postgres://db/prod-9c41"));

  o = run(reading({"export"}, copy));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "API_KEY='prod-key-7f3a'\nDATABASE_URL='postgres://db/prod-9c41'\n");
  EXPECT_TRUE(ageless(o.err).starts_with(warning)) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;

  // The flag wins over the variable: no copy was ever saved in "ignored", so the command could not
  // succeed if the variable were the one used.
  o = run(reading({"get", "DATABASE_URL"}, copy), "",
          {{"BRINDLEKEEP_FALLBACK", e2e::shownPath(root / "ignored")}});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "postgres://db/prod-9c41\n");

  // The variable names the file when the flag does not.
  o = run({"get", "API_KEY", "--project", "Web App", "--env", "production"}, "",
          {{"BRINDLEKEEP_FALLBACK", e2e::shownPath(copy)}});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "prod-key-7f3a\n");
}

TEST_F(Fallback, OnlyAServerThatDoesNotAnswerProperlyIsStoodInFor) {
  save(copy);
  struct Case {
    int status;
    bool fallsBack;
  };
  // 401, 403 and 404 are the server's own decision about this caller, and a copy standing in for
  // them would keep handing out values it now refuses. 503 and 429 say only that it cannot serve
  // the request now.
  for (const Case c :
       {Case{403, false}, Case{404, false}, Case{401, false}, Case{503, true}, Case{429, true}}) {
    // The handler holds `c` by reference, which is valid because the program runs within the same
    // pass of the loop.
    server.override("GET", "/api/projects/", [&](const devserver::Request&) {
      return devserver::errorReply(c.status, "refused", "refused with " + std::to_string(c.status));
    });
    const Outcome o = run(reading({"get", "API_KEY"}, copy));
    if (c.fallsBack) {
      EXPECT_EQ(o.code, 0) << c.status << o.err;
      EXPECT_EQ(o.out, "prod-key-7f3a\n");
      EXPECT_EQ(ageless(o.err), "brindlekeep: using the copy of Web App / production saved N seconds ago " +
                                    savedWhen(copy) + ": " + server.URL() +
                                    " (or a proxy in front of it) answered " + std::to_string(c.status) +
                                    ": refused with " + std::to_string(c.status) + "\n");
    } else {
      EXPECT_EQ(o.code, 1) << c.status;
      EXPECT_EQ(o.out, "");
      // A refusal must not mention the copy at all, even though a usable one is there.
      EXPECT_EQ(o.err.find("copy"), std::string::npos) << o.err;
    }
  }
}

TEST_F(Fallback, OfflineReadsOnlyTheCopy) {
  const std::string file = e2e::shownPath(copy);
  // Nothing has been saved yet in this test. The server is running, so the failure also shows that
  // --offline does not turn to it.
  Outcome o = run(reading({"get", "API_KEY"}, copy, {"--offline"}));
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "brindlekeep: --offline needs a saved copy, and there is none in " + file +
                       ": run once with --fallback " + file + " while the server can be reached\n");

  save(copy);
  // Counted after the save, which makes requests of its own. The equal count at the end proves
  // that the offline read sent none.
  const size_t before = server.requests().size();
  o = run(reading({"secrets", "--reveal"}, copy, {"--offline"}), "", {{"LANG", "C"}});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "NAME           VALUE                     NOTE\n"
            "API_KEY        prod-key-7f3a\n"
            "DATABASE_URL   postgres://db/prod-9c41\n");
  EXPECT_EQ(ageless(o.err), "brindlekeep: using the copy of Web App / production saved N seconds ago " +
                                savedWhen(copy) + "\n");
  EXPECT_EQ(server.requests().size(), before);

  // The copy saved above still exists, so what is refused here is the absence of a file name, not
  // of a file.
  o = run({"get", "API_KEY", "--offline"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "brindlekeep: --offline reads a saved copy: name its file with --fallback FILE or "
            "BRINDLEKEEP_FALLBACK\n");
}

TEST_F(Fallback, ACopyThatIsNotThisOnesIsRefused) {
  save(copy);
  const std::string file = e2e::shownPath(copy);
  const std::string bytes = testsupport::readFile(copy);
  const auto offline = [&](std::vector<std::string> more = {}) {
    return run(reading({"get", "API_KEY"}, copy, more), "", {});
  };

  // One byte changed, in the middle of the answers (a ciphertext) and in the header.
  for (size_t at : {bytes.size() / 2, bytes.find("production") + 1}) {
    std::string changed = bytes;
    // Choosing B when the byte is already A guarantees a real change. Each pass starts again from
    // the intact bytes, so exactly one byte differs.
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    testsupport::writeFile(copy, changed);
    const Outcome o = offline({"--offline"});
    EXPECT_EQ(o.code, 1) << at;
    EXPECT_EQ(o.err, "brindlekeep: " + file + " is not a copy this program saved\n") << at;
  }
  // A file cut short by ten bytes gets the same message as an altered one.
  testsupport::writeFile(copy, bytes.substr(0, bytes.size() - 10));
  EXPECT_EQ(offline({"--offline"}).err, "brindlekeep: " + file + " is not a copy this program saved\n");

  // Another environment's copy, and another account's.
  const std::string devCopy = root / "dev.json";
  ASSERT_EQ(
      run({"export", "--project", "Web App", "--env", "development", "--fallback", e2e::shownPath(devCopy)})
          .code,
      0);
  // The development copy is intact and belongs to the same sign-in. Only the environment asked for
  // differs, and the message names the one the copy holds.
  Outcome o = run(reading({"get", "API_KEY"}, devCopy, {"--offline"}));
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "brindlekeep: " + e2e::shownPath(devCopy) +
                       " was saved for another environment (Web App / development)\n");

  // The intact bytes go back first, otherwise the truncation would be reported and the sign-in
  // would never be tested.
  testsupport::writeFile(copy, bytes);
  signIn(me);  // a new sign-in of the same account: another bearer token
  o = offline({"--offline"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "brindlekeep: " + file + " was saved for another sign-in or machine token\n");
}

TEST_F(Fallback, AnExpiredCopyIsRefusedAndTheLimitCanBeRaised) {
  save(copy);
  // The same copy saved nine days ago, sealed as the program seals it.
  Result<offline::Copy> old = offline::parseCopy(testsupport::readFile(copy));
  ASSERT_TRUE(old);
  // A fixed date keeps the printed time constant, while the age in days is worked out from the
  // clock.
  old->SavedAt = "2026-01-02T03:04:05Z";
  const auto now = std::chrono::system_clock::now();
  const auto saved = *encoding::parseRFC3339(old->SavedAt);
  // Whole days are rounded down, as in the message: 9 days and 20 hours count as 9.
  const int days = static_cast<int>(std::chrono::floor<std::chrono::days>(now - saved).count());
  // The copy must be sealed again with the key made from the bearer token. Changing the date in
  // the file alone would get it refused as altered, before its age mattered.
  testsupport::writeFile(copy, offline::sealCopy(*old, offline::copyKey(bearer)));
  server.stop();

  Outcome o = run(reading({"get", "API_KEY"}, copy));
  EXPECT_EQ(o.code, 1);
  // Both reasons are expected, the copy's age and the server's failure, since either one being
  // mended would let the command work.
  EXPECT_TRUE(o.err.starts_with("brindlekeep: the copy in " + e2e::shownPath(copy) + " was saved " +
                                std::to_string(days) +
                                " days ago (2026-01-02 03:04 UTC), longer ago than --fallback-max-age allows "
                                "(7d): raise it to use this copy; the server could not be used: " +
                                unreachable()))
      << o.err;

  // One day more than the rounded-down age is needed: a copy 9 days and 20 hours old is over a
  // limit of 9d but within 10d.
  o = run(reading({"get", "API_KEY"}, copy, {"--fallback-max-age", std::to_string(days + 1) + "d"}));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "prod-key-7f3a\n");

  o = run(reading({"get", "API_KEY"}, copy, {"--fallback-max-age", "7 days"}));
  EXPECT_EQ(o.err, "brindlekeep: --fallback-max-age must be a number and a unit, such as 90m, 36h or 7d\n");
}

TEST_F(Fallback, MachineTokensToo) {
  devserver::World& w = server.world();
  const devserver::IssuedToken issued = w.issueMachineToken(web, me, {prod}, "deploy");
  const std::map<std::string, std::string> vars = tokenEnv(issued.text);
  // No project or environment is named, because the token was issued for production alone.
  const std::vector<std::string> get = {"get", "API_KEY", "--fallback", e2e::shownPath(copy)};
  Outcome o = run(get, "", vars);
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string bytes = testsupport::readFile(copy);
  // The token is also looked for without its first four characters, so that dropping the prefix
  // would not hide it, and in the bearer form the server knows.
  for (const std::string& secret :
       {issued.text, issued.text.substr(4), w.token(issued.ref).auth_token, std::string("prod-key-7f3a")}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
  e2e::expectPrivateFile(copy);

  // The signed-in user's copy is not the token's.
  const std::string mine = root / "mine.json";
  // Saved without the token's variables, so it belongs to the signed-in user although it holds the
  // same environment.
  save(mine);
  o = run({"get", "API_KEY", "--fallback", e2e::shownPath(mine), "--offline"}, "", vars);
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "brindlekeep: " + e2e::shownPath(mine) + " was saved for another sign-in or machine token\n");

  server.stop();
  o = run(get, "", vars);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "prod-key-7f3a\n");
  // The expected text stops at the URL because what follows it says where the address came from,
  // which differs between a token and a sign-in.
  EXPECT_TRUE(
      ageless(o.err).starts_with("brindlekeep: using the copy of Web App / production saved N seconds ago " +
                                 savedWhen(copy) + ": could not reach " + server.URL()))
      << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

}  // namespace
}  // namespace bk
