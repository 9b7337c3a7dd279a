// `import` through the built binary: what `export` writes comes back byte for byte, the plan is
// shown before anything is written, and a failure partway says what was written.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "e2e/harness.h"
#include "testing/utf16.h"
#include "vault/item.h"

namespace bk {
namespace {

using devserver::EnvRef;
using e2e::Outcome;

// Takes `args` by value, so shared lists such as kDev stay as they are, and puts `more` at the
// end. Calls can be nested: the innermost list comes first on the command line.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const std::vector<std::string> kDev = {"--project", "web-app", "--env", "development"};
const std::vector<std::string> kStaging = {"--project", "web-app", "--env", "staging"};

// One project with two environments: development starts with two items and staging with none, so a
// test can export from one and import into the other. The server's state lives in this process,
// where tests read and change it directly between runs.
class Import : public e2e::BinaryTest {
 protected:
  void SetUp() override {
    BinaryTest::SetUp();
    devserver::World& w = server.world();
    me = w.addUser("me@example.test", "Me");
    team = w.addOrganization("Acme Team", me);
    web = w.addProject("Web App", team);
    dev = w.addEnvironment(web, "development");
    staging = w.addEnvironment(web, "staging");
    w.Grant(dev, me, me);
    w.Grant(staging, me, me);
    // The order matters: PlanThenWritesInFileOrder finds DATABASE_URL as `items[0]`. API_KEY
    // carries a note so that a test can see it survive an import that has the same value.
    w.addItem(dev, "DATABASE_URL", "postgres://localhost/dev");
    w.addItem(dev, "API_KEY", "dev-key", "local testing key");
    signIn(me);
  }

  // The decrypted content of an environment's stored items, by name.
  std::map<std::string, vault::ItemData> stored(const EnvRef& env) {
    std::map<std::string, vault::ItemData> out;
    const devserver::Environment& e = server.world().environment(env);
    for (const devserver::StoredItem& i : e.items) {
      // Decryption takes the ids, key version and revision stored beside the ciphertext. An item
      // that fails to decrypt fails the test and is left out of the map; two items of one name
      // would leave just the later one.
      Result<vault::ItemData> d =
          vault::decryptItem(e.key(), e.id, i.key_version, i.id, i.revision, i.wrapped_key, i.ciphertext);
      EXPECT_TRUE(d.ok());
      if (d) out[d->Name] = *d;
    }
    return out;
  }

  // The method and path of every request that changed something.
  std::vector<std::string> writes() const {
    // Keeps the order in which the requests were recorded, so a test can compare the order of
    // writes as well as their number. Call `server.clearRequests()` first to leave out an earlier
    // run.
    std::vector<std::string> out;
    for (const devserver::Request& r : server.requests()) {
      if (r.method != "GET") out.push_back(r.method + " " + r.path);
    }
    return out;
  }

  void writeWorkFile(const std::string& name, const std::string& text) {
    // Binary mode keeps Windows from turning \n into \r\n, which would spoil the byte comparisons
    // and the UTF-16 files. The temporary stream closes at the end of the statement, so the file
    // is complete before the program runs.
    std::ofstream(work + "/" + name, std::ios::binary) << text;
  }

  devserver::UserRef me;
  devserver::OrgRef team;
  devserver::ProjectRef web;
  EnvRef dev, staging;
};

// export → import into an empty environment → export gives the same bytes in every format, from
// a file, from "-" and from standard input.
TEST_F(Import, ReadsBackWhatExportWrote) {
  devserver::World& w = server.world();
  // Without this the two items from SetUp would be exported as well, and the counts of 9 below
  // would be wrong.
  w.environment(dev).items.clear();
  // Each value holds something that quoting or line handling could damage. A \x escape swallows
  // every hex digit after it, so when adding one, follow it with a character that is not a hex
  // digit or end the literal there.
  const std::map<std::string, std::string> values = {
      {"BACKSLASH", "C:\\path\\n \\' \\\" \\"},
      {"CONTROL", "bell\x07 esc\x1b[31m del\x7f"},
      {"CRLF", "one\r\ntwo\r\n"},
      {"DOLLAR", "$HOME ${X} $(id) `id`"},
      {"EMPTY", ""},
      {"EMOJI", "\xf0\x9f\x94\x91 caf\xc3\xa9 \xe2\x80\xa8"},
      {"LINES", "first\nsecond\n"},
      {"QUOTES", "it's \"quoted\" ''"},
      {"TABS", "\ta\tb\t "},
  };
  for (const auto& [name, value] : values) w.addItem(dev, name, value);

  const struct {
    std::string format;
    std::vector<std::string> args;  // how the import gets the export
    bool input;                     // the export on standard input
  } cases[] = {
      {"dotenv", {"exported.env"}, false},
      {"shell", {"-"}, true},
      {"json", {}, true},
  };
  for (const auto& c : cases) {
    // Staging must be empty again for each format, or the values of the previous round would be
    // planned as unchanged instead of as 9 to add.
    server.world().environment(staging).items.clear();
    const Outcome exported = run(with({"export", "--format", c.format}, kDev));
    ASSERT_EQ(exported.code, 0) << exported.err;
    writeWorkFile("exported.env", exported.out);
    // For the shell case this builds `import - --format shell --yes --project web-app --env
    // staging`, with the export on standard input.
    const Outcome imported =
        run(with(with(with({"import"}, c.args), {"--format", c.format, "--yes"}), kStaging),
            c.input ? exported.out : "");
    EXPECT_EQ(imported.code, 0) << c.format << ": " << imported.err;
    EXPECT_EQ(imported.err, "");
    EXPECT_TRUE(
        imported.out.ends_with("9 to add, 0 to change, 0 unchanged\n"
                               "Imported 9 secrets into Web App / staging.\n"))
        << imported.out;
    EXPECT_EQ(run(with({"export", "--format", c.format}, kStaging)).out, exported.out) << c.format;
    std::map<std::string, std::string> got;
    for (const auto& [name, item] : stored(staging)) got[name] = item.Value;
    // Comparing the two exports would miss a change that happens the same way on both sides, so
    // the decrypted values are also held against the originals.
    EXPECT_EQ(got, values) << c.format;
  }
}

TEST_F(Import, PlanThenWritesInFileOrder) {
  // One line for each outcome: API_KEY has its stored value, DATABASE_URL a different one, and the
  // last two names are new. The \n inside double quotes is an escape that becomes a line break,
  // and the comment after x.so is not part of the value.
  writeWorkFile(".env",
                "# from the old server\n"
                "export API_KEY=dev-key\n"
                "DATABASE_URL='postgres://db/new'\n"
                "NEW_TOKEN=\"a\\nb\"\n"
                "\n"
                "LD_PRELOAD=x.so   # dangerous, kept as data\n");
  const std::string plan =
      "same API_KEY\n"
      "change DATABASE_URL\n"
      "add NEW_TOKEN\n"
      "add LD_PRELOAD (run and export leave it out without --allow-dangerous)\n"
      "2 to add, 1 to change, 1 unchanged\n";

  const Outcome dry = run(with({"import", ".env", "--dry-run"}, kDev));
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dry.out, plan);
  EXPECT_EQ(dry.err, "");
  EXPECT_TRUE(writes().empty());

  // Drops the dry run's requests, so that the writes and list fetches counted below belong to the
  // real import.
  server.clearRequests();
  const Outcome o = run(with({"import", ".env", "--yes"}, kDev));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, plan + "Imported 3 secrets into Web App / development.\n");
  EXPECT_EQ(o.err, "");
  const devserver::Environment& e = server.world().environment(dev);
  const std::string items = "/api/environments/" + dev.id + "/items";
  // API_KEY is unchanged and so has no request. The changed item is put under its own id, and the
  // new ones are posted to the list's path, in the order of the file.
  const std::vector<std::string> expected = {"PUT " + items + "/" + e.items[0].id, "POST " + items,
                                             "POST " + items};
  EXPECT_EQ(writes(), expected);
  size_t listFetches = 0;
  for (const devserver::Request& r : server.requests()) listFetches += r.method == "GET" && r.path == items;
  // Planning and writing share one fetch of the list; a second fetch between them would make this
  // 2.
  EXPECT_EQ(listFetches, 1u);

  const auto now = stored(dev);
  EXPECT_EQ(now.at("DATABASE_URL").Value, "postgres://db/new");
  EXPECT_EQ(now.at("NEW_TOKEN").Value, "a\nb");
  EXPECT_EQ(now.at("LD_PRELOAD").Value, "x.so");
  // The file has no way to give a note here, and the unchanged item keeps the one it had.
  EXPECT_EQ(now.at("API_KEY").Note, "local testing key");
  EXPECT_EQ(e.items[0].revision, 2);

  // Done once, the same import has nothing left to write.
  server.clearRequests();
  const Outcome again = run(with({"import", ".env", "--yes"}, kDev));
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out,
            "same API_KEY\nsame DATABASE_URL\nsame NEW_TOKEN\n"
            "same LD_PRELOAD (run and export leave it out without --allow-dangerous)\n"
            "0 to add, 0 to change, 4 unchanged\n");
  EXPECT_TRUE(writes().empty());
}

TEST_F(Import, WithoutATerminalWritesOnlyWithYes) {
  writeWorkFile(".env", "NEW=1\n");
  // The first element spells out its type because the loop's list type is deduced from it; a bare
  // `{"import"}` alone could not tell the compiler that it is a vector.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"import", ".env"}, {"import"}}) {
    const Outcome o = run(with(args, kDev), "NEW=1\n");
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "brindlekeep: nothing was written: without a terminal to confirm at, import writes only with "
              "--yes (--dry-run shows what it would change)\n");
    // Not even a read was sent: the refusal comes before the server is asked for anything.
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(Import, AFailurePartwaySaysWhatWasWrittenAndARunAgainFinishes) {
  // API_KEY is unchanged and uses up no write, so the two allowed writes go to A and B, and C is
  // the one refused.
  writeWorkFile("new.env", "A=1\nAPI_KEY=dev-key\nB=2\nC=3\nD=4\n");
  server.world().item_writes_left = 2;  // the third write is refused with 503, which is not retried here
  const Outcome o = run(with({"import", "new.env", "--yes"}, kDev), "", {{"BRINDLEKEEP_RETRIES", "0"}});
  EXPECT_EQ(o.code, 1);
  // The whole plan is printed before the first write, so it still lists C and D; the closing
  // "Imported" line is absent.
  EXPECT_EQ(o.out, "add A\nsame API_KEY\nadd B\nadd C\nadd D\n4 to add, 0 to change, 1 unchanged\n");
  EXPECT_EQ(o.err, "brindlekeep: could not write C: " + server.URL() +
                       " (or a proxy in front of it) answered 503: the service is unavailable\n"
                       "written: A, B\n"
                       "not written: C, D\n"
                       "Running the same import again writes the rest.\n");
  auto now = stored(dev);
  // The two items from SetUp plus A and B.
  EXPECT_EQ(now.size(), 4u);
  EXPECT_TRUE(now.contains("A") && now.contains("B"));

  server.world().item_writes_left = -1;
  const Outcome again = run(with({"import", "new.env", "--yes"}, kDev));
  EXPECT_EQ(again.code, 0) << again.err;
  // A and B now match the store, which with API_KEY makes 3 unchanged, and just C and D are left
  // to write.
  EXPECT_EQ(again.out,
            "same A\nsame API_KEY\nsame B\nadd C\nadd D\n2 to add, 0 to change, 3 unchanged\n"
            "Imported 2 secrets into Web App / development.\n");
  now = stored(dev);
  EXPECT_EQ(now.at("C").Value, "3");
  EXPECT_EQ(now.at("D").Value, "4");
  EXPECT_EQ(now.at("DATABASE_URL").Value, "postgres://localhost/dev");  // not in the file: left alone
}

TEST_F(Import, AnUnreadableFileWritesNothing) {
  writeWorkFile("bad.env", "A=1\nB=2\nthis is not an assignment\nC=3\n");
  writeWorkFile("twice.env", "A=1\nB=2\nexport A='3'\n");
  writeWorkFile("secrets.json", "{\n  \"A\": \"1\",\n  \"my-var\": \"2\"\n}\n");
  // The wrong option and the extra file are reported ahead of any trouble with the files: bad.env
  // is also malformed, and a.env and b.env do not exist.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"import", "bad.env"}, "brindlekeep: bad.env:3: expected NAME=VALUE, a # comment or a blank line\n"},
      {{"import", "twice.env"},
       "brindlekeep: twice.env:3: A is also set on line 1: a file may set each name once\n"},
      {{"import", "secrets.json"},  // JSON from the file name
       "brindlekeep: secrets.json:3: \"my-var\" is not a valid name: names can use ASCII letters, numbers "
       "and "
       "underscores, and must not start with a number\n"},
      {{"import", "bad.env", "--format", "yaml"},
       "brindlekeep: --format must be dotenv, json, shell or powershell\n"},
      {{"import", "a.env", "b.env"},
       "brindlekeep: usage: brindlekeep import [FILE] [--format FORMAT] [--dry-run] [--yes]\n"},
  };
  for (const auto& c : cases) {
    server.clearRequests();
    // With --yes given, the missing terminal cannot be what stops the import.
    const Outcome o = run(with(with(c.args, {"--yes"}), kDev));
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
    // Good lines before the bad one are not sent either: the file is read to its end before any
    // request.
    EXPECT_TRUE(server.requests().empty()) << c.args[1];
  }
  const Outcome missing = run(with({"import", "missing.env", "--yes"}, kDev));
  EXPECT_EQ(missing.code, 1);
  EXPECT_TRUE(missing.err.starts_with("brindlekeep: could not read the secrets to import: ")) << missing.err;
  EXPECT_EQ(stored(dev).size(), 2u);
}

// Notepad's "Unicode" and PowerShell 5.1's `>` save UTF-16 with a byte order mark: read in either
// byte order, and refused, naming the file, when it is broken.
TEST_F(Import, ReadsUtf16Files) {
  using testsupport::ByteOrder;
  // The key emoji lies outside the 16-bit range and takes a surrogate pair, so both halves must be
  // joined in either byte order. The \r of each line ending must not end up in a value.
  const std::u16string text = u"A_NAME=h\u00e9llo \U0001F511\r\nOTHER='w\u00f6rld'\r\n";
  for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
    server.world().environment(staging).items.clear();
    writeWorkFile("u16.env", testsupport::utf16File(text, order));
    const Outcome o = run(with({"import", "u16.env", "--yes"}, kStaging));
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(o.out.ends_with("Imported 2 secrets into Web App / staging.\n")) << o.out;
    std::map<std::string, std::string> got;
    for (const auto& [name, item] : stored(staging)) got[name] = item.Value;
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"A_NAME", "h\u00e9llo \U0001F511"},
                                                       {"OTHER", "w\u00f6rld"}}));
  }

  server.world().environment(staging).items.clear();
  // Bytes 0-1 are the byte order mark, 2-3 `A`, 4-5 `=`, 6-7 and 8-9 the two surrogates, and 10-11
  // the line break. One more byte makes 13, an odd number; cutting out 6-7 leaves the second
  // surrogate alone at byte 6, counted from the mark.
  const std::string good = testsupport::utf16File(u"A=\U0001F511\n", ByteOrder::kLittleEndian);
  const struct {
    std::string bytes, err;
  } broken[] = {
      {good + "x", "brindlekeep: u16.env: it is UTF-16 but has an odd number of bytes\n"},
      {good.substr(0, 6) + good.substr(8),
       "brindlekeep: u16.env: it is UTF-16 but has half a surrogate pair at byte 6\n"},
  };
  for (const auto& c : broken) {
    writeWorkFile("u16.env", c.bytes);
    server.clearRequests();
    const Outcome o = run(with({"import", "u16.env", "--yes"}, kStaging));
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, c.err);
    EXPECT_TRUE(server.requests().empty());
  }
  EXPECT_TRUE(stored(staging).empty());
}

TEST_F(Import, TokensCannotImport) {
  // No project or environment is named, yet the complaint is about the token: the kind of
  // credential is checked before those are needed.
  const Outcome o = run({"import", "--yes"}, "A=1\n",
                        tokenEnv(server.world().issueMachineToken(web, me, {dev}, "ci").text));
  EXPECT_EQ(o.code, 1);
  EXPECT_TRUE(o.err.starts_with("brindlekeep: a token can only read secrets, so it can't run `import`"))
      << o.err;
}

}  // namespace
}  // namespace bk
