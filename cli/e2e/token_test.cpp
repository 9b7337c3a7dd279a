// Read-only sessions from a machine token, through the built binary.
#include "e2e/harness.h"

namespace bk::e2e {
namespace {

constexpr std::string_view kMasked = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// Sets up one project with two environments and a token that opens both. Tests then change the
// server's world or the token member and run the program through runWithToken, which reads the
// member afresh on each call.
class Token : public BinaryTest {
 protected:
  void SetUp() override {
    BinaryTest::SetUp();
    devserver::World& w = server.world();
    creator = w.addUser("creator@example.test", "Creator");
    const devserver::OrgRef team = w.addOrganization("Acme", creator);
    web = w.addProject("Web App", team);
    dev = w.addEnvironment(web, "development");
    prod = w.addEnvironment(web, "production");
    w.addItem(dev, "API_KEY", "dev-key");
    // The same name as in development but another value, so the printed value tells which
    // environment was read.
    w.addItem(prod, "API_KEY", "prod-key", "live");
    w.addItem(prod, "DATABASE_URL", "postgres://db/prod");
    devserver::IssuedToken issued = w.issueMachineToken(web, creator, {dev, prod}, "deploy");
    token = issued.text;
    // Copied now, because UnknownToTheServer empties the server's tokens and the output checks
    // still need the text.
    authToken = w.token(issued.ref).auth_token;
  }

  // A run under the token; neither the token nor the bearer token derived from it may show.
  Outcome runWithToken(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> vars = tokenEnv(token);
    // Entries in extra win over the token's own variables; Refusals uses this to swap in a
    // malformed token or another server.
    for (auto& [name, value] : extra) vars[name] = value;
    Outcome o = run(args, "", vars);
    for (const std::string& text : {o.out, o.err}) {
      // Skips the four characters of the bkt_ prefix, so the secret part is found even when
      // printed without it, and a message that merely mentions bkt_ passes.
      EXPECT_EQ(text.find(token.substr(4)), std::string::npos);
      EXPECT_EQ(text.find(authToken), std::string::npos);
    }
    return o;
  }

  devserver::UserRef creator;
  devserver::ProjectRef web;
  devserver::EnvRef dev, prod;
  std::string token, authToken;
};

TEST_F(Token, WhoamiSecretsGet) {
  Outcome o = runWithToken({"whoami"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "token deploy for the project Web App on " + server.URL() + ", opens: development, production\n");
  EXPECT_EQ(o.err, "");

  // The expected mask lies outside ASCII, so this run gets a UTF-8 locale.
  o = runWithToken({"secrets", "--env", "production"}, {{"LANG", "en_US.UTF-8"}});
  EXPECT_EQ(o.code, 0) << o.err;
  // Columns are as wide as their longest cell plus three blanks, counted in characters:
  // DATABASE_URL gives 12 + 3 = 15, the mask 8 + 3 = 11, though its bullets take 24 bytes in
  // UTF-8. A row without a note ends right after the mask.
  EXPECT_EQ(o.out,
            "NAME           VALUE      NOTE\n"
            "API_KEY        " +
                std::string(kMasked) +
                "   live\n"
                "DATABASE_URL   " +
                std::string(kMasked) + "\n");

  o = runWithToken({"get", "API_KEY", "--env", "production"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "prod-key\n");
  EXPECT_EQ(o.err, "");

  // The flag instead of the variable, with the white space a copy and paste brings.
  o = run(
      {"get", "API_KEY", "--env", "development", "--token", " " + token + "\n", "--server", server.URL()});
  // This run bypasses runWithToken, so token and server come from the flags alone.
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "dev-key\n");
}

TEST_F(Token, KeyReplacedTwiceStillOpensThroughTheChain) {
  // Both replacements happen after SetUp issued the token, whose text stays the same. One
  // replacement would not show that more than a single step is followed.
  server.world().rotateEnvironmentKey(prod, creator);
  server.world().rotateEnvironmentKey(prod, creator);
  Outcome o = runWithToken({"get", "DATABASE_URL", "--env", "production"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "postgres://db/prod\n");
}

TEST_F(Token, EnvironmentChoiceThroughTheLinkFile) {
  // The link file names the environment by id and stands in for --env; without either, this token
  // is refused as opening more than one environment.
  testsupport::writeFile(work + "/.brindlekeep.json", "{\n  \"project\": \"" + web.id +
                                                          "\",\n  \"environment\": \"" + prod.id + "\"\n}\n");
  Outcome o = runWithToken({"get", "API_KEY"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "prod-key\n");

  // Linked to development, with a token that opens only production: production is read, and said.
  testsupport::writeFile(work + "/.brindlekeep.json",
                         "{\n  \"project\": \"" + web.id + "\",\n  \"environment\": \"" + dev.id + "\"\n}\n");
  // Replaces the fixture's token for the next run. It opens a single environment, so there is no
  // choice left to ask for.
  token = server.world().issueMachineToken(web, creator, {prod}, "prod only").text;
  o = runWithToken({"export", "--output", ".env"});
  EXPECT_EQ(o.code, 0) << o.err;
  // The count also shows which environment was read: production holds two secrets, development
  // one.
  EXPECT_EQ(o.err,
            "brindlekeep: wrote 2 secrets to .env\n"
            "brindlekeep: the link file " +
                shownPath(work + "/.brindlekeep.json") +
                " names an environment this token can't open; using production\n");
}

TEST_F(Token, Refusals) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> extra;
    std::string err;
    // False where the refusal must come before any request; true where the message needs names
    // that only the server knows, such as the project's.
    bool reachesServer;
  } cases[] = {
      {"not a token",
       {"get", "API_KEY"},
       {{"BRINDLEKEEP_TOKEN", "bkt_short"}},
       "brindlekeep: that is not a Brindle Keep token: it should start with bkt_ and be copied whole\n",
       false},
      {"plain http elsewhere",
       {"whoami"},
       {{"BRINDLEKEEP_SERVER", "http://keep.example.com"}},
       "brindlekeep: refusing to send a token over plain http://: use an https:// server, or pass --insecure "
       "if you "
       "trust that network\n",
       false},
      {"insecure not exactly true",
       {"whoami", "--insecure=True"},
       {{"BRINDLEKEEP_SERVER", "http://keep.example.com"}},
       "brindlekeep: refusing to send a token over plain http://: use an https:// server, or pass --insecure "
       "if you "
       "trust that network\n",
       false},
      {"several environments",
       {"get", "API_KEY"},
       {},
       "brindlekeep: this token can open more than one environment, choose one with --env: development, "
       "production\n",
       true},
      {"no such environment",
       {"secrets", "--env", "staging"},
       {},
       "brindlekeep: this token can't open an environment called \"staging\". It can open: development, "
       "production\n",
       true},
      {"another project",
       {"get", "API_KEY", "--env", "production", "--project", "mobile"},
       {},
       "brindlekeep: this token belongs to the project Web App, not \"mobile\"\n",
       true},
      {"unknown command",
       {"frobnicate"},
       {},
       "brindlekeep: unknown command \"frobnicate\": run `brindlekeep help`\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one server, so requests left by "another project" would otherwise fail
    // "unknown command", which expects none.
    server.clearRequests();
    Outcome o = runWithToken(c.args, c.extra);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(!server.requests().empty(), c.reachesServer);
  }
}

TEST_F(Token, UnknownToTheServer) {
  // The token is still well formed, so it passes the program's own check and only the server can
  // turn it down.
  server.world().tokens.clear();
  Outcome o = runWithToken({"whoami"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "brindlekeep: " + server.URL() +
                " doesn't know this token: it may have been deleted, or it belongs to another server (set "
                "BRINDLEKEEP_SERVER or --server)\n");
}

// Each command gets the same two arguments, whether or not they suit it, and must give the same
// refusal without a single request.
TEST_F(Token, OnlyReadingCommandsRun) {
  for (const std::string command : {"projects", "link", "trust", "set", "unset", "rm"}) {
    SCOPED_TRACE(command);
    server.clearRequests();
    Outcome o = runWithToken({command, "A", "b"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "brindlekeep: a token can only read secrets, so it can't run `" + command +
                         "`: unset BRINDLEKEEP_TOKEN and sign in with `brindlekeep login`\n");
    EXPECT_TRUE(server.requests().empty());
  }
}

}  // namespace
}  // namespace bk::e2e
