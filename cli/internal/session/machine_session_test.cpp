// Token sessions against the stand-in service: opening one, and choosing and opening the
// environment a command means.
#include <gtest/gtest.h>

#include <sstream>

#include "cmdline/args.h"
#include "devserver/server.h"
#include "encoding/base64.h"
#include "session/machine.h"
#include "session/open_environment.h"
#include "testing/args.h"
#include "testing/files.h"
#include "testing/messages.h"
#include "vault/secret_bytes.h"

namespace bk::session {
namespace {

using devserver::EnvRef;
using devserver::errorReply;
using devserver::Request;
using testsupport::ScopedCwd;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// A flag list that does not parse is a mistake in the test itself, so it aborts the run instead of
// reporting an error the test might take for the one it expects.
cmdline::Args argsOf(std::vector<std::string> argv) {
  Result<cmdline::Args> args = testsupport::parseArgs(argv);
  if (!args) std::abort();
  return std::move(*args);
}

using testsupport::messageOf;

// A team project with three environments; every test makes the token it needs. The working
// directory is an empty home, so no link file is found unless a test writes one.
class TokenSession : public ::testing::Test {
 protected:
  // The world is filled before the server starts. "Other" belongs to the same team, so a link or
  // --project naming it refers to a real project that the token is not for.
  void SetUp() override {
    devserver::World& w = server.world();
    creator = w.addUser("creator@example.test", "Creator");
    const devserver::OrgRef team = w.addOrganization("Acme", creator);
    web = w.addProject("Web App", team);
    dev = w.addEnvironment(web, "development");
    staging = w.addEnvironment(web, "Staging");
    prod = w.addEnvironment(web, "production");
    other = w.addProject("Other", team);
    ASSERT_TRUE(server.start());
  }

  // Each call overwrites tokenRef, so it refers to the newest token. A test that edits a token's
  // record through tokenRef must do so before issuing another.
  std::string issue(const std::vector<EnvRef>& envs) {
    devserver::IssuedToken t = server.world().issueMachineToken(web, creator, envs, "deploy");
    tokenRef = t.ref;
    return t.text;
  }

  Result<Session> openWith(const std::string& token, std::vector<std::string> argv = {}) {
    // Given as a flag, the server URL takes precedence over BRINDLEKEEP_SERVER, so these sessions
    // reach the in-process server whatever the variable says.
    argv.insert(argv.begin(), {"--server", server.URL()});
    return openMachine(token, argsOf(argv));
  }

  // Opens a session for a token of `envs` and the environment that `argv` asks for.
  // Opens an environment with a new token for `envs`; the session's warnings go to `warnings`.
  Result<OpenedEnvironment> openEnv(const std::vector<EnvRef>& envs, std::vector<std::string> argv = {},
                                    std::vector<std::string>* warnings = nullptr) {
    // The session is opened without the caller's argv, so flags such as --env and --project first
    // matter in open() below, and an error they cause comes from choosing the environment.
    Result<Session> s = openWith(issue(envs));
    if (!s) return std::move(s).error();
    argv.insert(argv.begin(), {"--server", server.URL()});
    Result<OpenedEnvironment> o = open(*s, argsOf(argv));
    // Copied out here because the session ends with this function. This happens for failed
    // openings too.
    if (warnings != nullptr) *warnings = s->Warnings;
    return o;
  }

  std::string linkTo(const std::string& project, const std::string& env) {
    // Written to the directory that is both HOME and the working directory, where findLink picks
    // it up. The path is the same on each call, so a test has one link at a time.
    const std::string path = home / ".brindlekeep.json";
    testsupport::writeFile(path, "{\"project\":\"" + project + "\",\"environment\":\"" + env + "\"}");
    return path;
  }

  // Declaration order matters: homeVar and cwd take their path from `home`, so it must be
  // constructed before them, and as members are destroyed in reverse, both are gone before the
  // directory object is.
  TempDir home;
  ScopedEnv homeVar{"HOME", home.path()};
  ScopedCwd cwd{home.path()};
  TempDir config;
  ScopedEnv configDir{"BRINDLEKEEP_CONFIG_DIR", config.path()};
  // The server and Access variables get no value, so settings in the shell that runs the tests
  // cannot change the results.
  ScopedEnv serverVar{"BRINDLEKEEP_SERVER", std::nullopt};
  ScopedEnv accessID{"BRINDLEKEEP_CF_ACCESS_CLIENT_ID", std::nullopt};
  ScopedEnv accessSecret{"BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET", std::nullopt};

  devserver::Server server;
  devserver::UserRef creator;
  devserver::ProjectRef web, other;
  EnvRef dev, staging, prod;
  devserver::TokenRef tokenRef;
};

TEST_F(TokenSession, OpensWithTheDerivedBearerTokenAndNothingSaved) {
  const std::string token = issue({dev, prod});
  // openMachine is called without tokenFrom, so no trimming has happened yet: the parser itself
  // has to accept white space around the token.
  Result<Session> s = openWith("  " + token + "\n");
  ASSERT_TRUE(s) << messageOf(s);
  ASSERT_TRUE(s->machine);
  EXPECT_EQ(s->Creds.Server, server.URL());
  // The bearer token is handed to the client only. Creds.Token stays empty and no vault is made,
  // which is why open() must branch on session.machine before reaching environmentKey, where a
  // missing vault aborts.
  EXPECT_TRUE(s->Creds.Token.empty());
  EXPECT_FALSE(s->Vault.has_value());
  EXPECT_EQ(s->machine->Project.ID, web.id);
  EXPECT_EQ(s->machine->Token.Name, "deploy");
  EXPECT_EQ(s->machine->Token.CreatorID, creator.id);
  // Staging is absent because the token was not issued for it.
  EXPECT_EQ(s->machine->names(), "development, production");

  const std::vector<Request> requests = server.requests();
  // prepareMachine sends nothing, so the one request is the one from fetchMachineAccess.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /api/machine/environments");
  // Only the derived bearer token travels, never the token text.
  EXPECT_TRUE(requests[0].bearer() == server.world().token(tokenRef).auth_token);
  for (const auto& [name, value] : requests[0].headers) {
    // Skips the four characters of "bkt_" and looks for the next 20, so a header carrying the
    // token's body without its prefix would be caught as well.
    EXPECT_EQ(value.find(token.substr(4, 20)), std::string::npos) << name;
  }
  // Opening a token session leaves no file in the configuration directory.
  EXPECT_TRUE(testsupport::listDir(config.path()).empty());
}

TEST_F(TokenSession, ServerChoice) {
  const std::string token = issue({dev});
  {  // --server wins over the variable
    // This address is plain http and would be refused if it were used, so "ok" shows that the flag
    // decided.
    ScopedEnv env("BRINDLEKEEP_SERVER", "http://refused.example.com");
    EXPECT_EQ(messageOf(openWith(token)), "ok");
  }
  {  // the variable when there is no flag, with its letter case and trailing "/" normalized
    std::string url = server.URL() + "/";
    url.replace(0, 4, "HTTP");
    ScopedEnv env("BRINDLEKEEP_SERVER", url);
    // Calls openMachine directly, since openWith would add a --server flag and the variable would
    // not be consulted.
    Result<Session> s = openMachine(token, argsOf({}));
    ASSERT_TRUE(s) << messageOf(s);
    EXPECT_EQ(s->Creds.Server, server.URL());
  }
  const std::string plain =
      "refusing to send a token over plain http://: use an https:// server, or pass --insecure if you trust "
      "that "
      "network";
  // Only --insecure or --insecure=true lifts the plain http rule; "TRUE" and "1" do not. It lifts
  // nothing else: ftp stays refused with the flag present, and an https address with a path is
  // refused too.
  const struct {
    std::vector<std::string> argv;
    std::string want;
  } refused[] = {
      {{"--server", "http://keep.example.com"}, plain},
      {{"--server", "http://keep.example.com", "--insecure=TRUE"}, plain},
      {{"--server", "http://keep.example.com", "--insecure=1"}, plain},
      {{"--server", "ftp://keep.example.com", "--insecure"}, "the server URL must start with https://"},
      {{"--server", "https://keep.example.com/api"},
       "the server URL must be only a scheme and host, like https://brindlekeep.example.com"},
  };
  // The successful openings above left requests behind. Clearing them makes the final check cover
  // the refused servers alone.
  server.clearRequests();
  for (const auto& r : refused) {
    EXPECT_EQ(messageOf(openMachine(token, argsOf(r.argv))), r.want);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TokenSession, MalformedTokenFailsBeforeAnythingElse) {
  const std::string notAToken =
      "that is not a Brindle Keep token: it should start with bkt_ and be copied whole";
  const std::string good = issue({dev});
  // In turn: a body that is too short, a prefix in the wrong case, one character too many, and no
  // prefix at all. The second and third are built from a valid token, so that single change is
  // what makes them fail.
  for (const std::string& bad :
       {std::string("bkt_abc"), "BKT_" + good.substr(4), good + "=", std::string("hello")}) {
    // Even a server that would be refused is not looked at.
    EXPECT_EQ(messageOf(openMachine(bad, argsOf({"--server", "ftp://nowhere"}))), notAToken);
    // This time the server is reachable, so the empty request list below shows that parsing failed
    // before anything was sent.
    EXPECT_EQ(messageOf(openWith(bad)), notAToken);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TokenSession, ServerRefusals) {
  const std::string token = issue({dev});
  // With its record gone the token is still well formed, so it gets past the parser and the
  // refusal comes from the server. The text expected is the one fetchMachineAccess keeps for
  // status 401.
  server.world().tokens.erase(tokenRef.id);
  EXPECT_EQ(messageOf(openWith(token)),
            server.URL() +
                " doesn't know this token: it may have been deleted, or it belongs to another server (set "
                "BRINDLEKEEP_SERVER or --server)");

  // A fresh token, as the first one was erased. The server would accept it, so the overridden
  // replies are what make the openings below fail.
  const std::string kept = issue({dev});
  server.override("GET", "/api/machine/environments",
                  [](const Request&) { return errorReply(503, "maintenance", "back soon"); });
  {
    // Applies to this block only, so the 503 is reported without further attempts.
    ScopedEnv noRetries("BRINDLEKEEP_RETRIES", "0");
    EXPECT_EQ(messageOf(openWith(kept)),
              server.URL() + " (or a proxy in front of it) answered 503: back soon");
  }
  server.override("GET", "/api/machine/environments",
                  [](const Request&) { return devserver::redirect(307, "https://elsewhere.example.com/"); });
  // The redirect is reported as an error and not followed.
  EXPECT_EQ(messageOf(openWith(kept)),
            "the server redirected the request to another address; check the --server URL");
}

TEST_F(TokenSession, EveryIdentifierIsChecked) {
  const std::string token = issue({dev, prod});
  // Each change spoils one id and leaves the others valid. Braces around a good id must be refused
  // too, so the form has to match exactly. The last one spoils prod, the second environment of the
  // token, which a check of the first entry alone would miss.
  const std::function<void(devserver::World&)> tamper[] = {
      [&](devserver::World& w) { w.project(web).id = "not-a-uuid"; },
      [&](devserver::World& w) { w.token(tokenRef).id = "{" + tokenRef.id + "}"; },
      [&](devserver::World& w) { w.token(tokenRef).creator_id = ""; },
      [&](devserver::World& w) { w.environment(prod).id = "x"; },
  };
  for (const auto& change : tamper) {
    devserver::World& w = server.world();
    // make_tuple copies the strings, so the originals survive the change and can be written back
    // through std::tie below.
    const auto saved = std::make_tuple(w.project(web).id, w.token(tokenRef).id, w.token(tokenRef).creator_id,
                                       w.environment(prod).id);
    change(w);
    EXPECT_EQ(messageOf(openWith(token)), "the server returned an invalid identifier");
    std::tie(w.project(web).id, w.token(tokenRef).id, w.token(tokenRef).creator_id, w.environment(prod).id) =
        saved;
  }
  // The same token opens once the ids are back, so the failures above came from the changes and
  // not from the token.
  EXPECT_EQ(messageOf(openWith(token)), "ok");
}

// --- choosing and opening the environment ---

TEST_F(TokenSession, OpensTheOnlyEnvironmentWithItsKey) {
  // No --env and no link file: the environment is taken because it is the only one the token has.
  Result<OpenedEnvironment> o = openEnv({prod});
  ASSERT_TRUE(o) << messageOf(o);
  EXPECT_EQ(o->project.ID, web.id);
  EXPECT_EQ(o->project.Name, "Web App");
  EXPECT_EQ(o->project.Slug, "web-app");
  // A token session has no organization name to show, so projectOf puts "token " and the token's
  // name in that field. The fields it does not set, Personal and OrganizationID, keep their
  // defaults.
  EXPECT_EQ(o->project.OrganizationName, "token deploy");
  EXPECT_FALSE(o->project.Personal);
  EXPECT_TRUE(o->project.OrganizationID.empty());
  EXPECT_FALSE(o->envs.has_value());
  EXPECT_EQ(o->env.ID, prod.id);
  EXPECT_EQ(o->env.Name, "production");
  EXPECT_EQ(o->env.KeyVersion, 1);
  EXPECT_FALSE(o->env.MyGrant.has_value());
  // Compared inside EXPECT_TRUE, so a failure does not print the key bytes.
  EXPECT_TRUE(o->key == server.world().environment(prod).key());
  EXPECT_EQ(o->link, "");
}

TEST_F(TokenSession, ChainsAcrossKeyVersions) {
  const std::string token = issue({dev, prod});
  // The token is issued at version 1 and the key then replaced twice, giving version 3. The token
  // text is unchanged, so the current key has to be reached through the chain the server sends.
  server.world().rotateEnvironmentKey(prod, creator);
  server.world().rotateEnvironmentKey(prod, creator);
  Result<Session> s = openWith(token);
  ASSERT_TRUE(s);
  Result<OpenedEnvironment> o = open(*s, argsOf({"--env", "production"}));
  ASSERT_TRUE(o) << messageOf(o);
  EXPECT_EQ(o->env.KeyVersion, 3);
  EXPECT_TRUE(o->key == server.world().environment(prod).key());
}

TEST_F(TokenSession, ProjectFlag) {
  // An empty value counts as no flag. Slug and name match in any letter case, but an id must match
  // exactly, so its upper-case form is refused. Nothing is trimmed: "web-app " does not match. In
  // the last case the escape character is shown as "?".
  const struct {
    std::string project;
    std::string want;
  } cases[] = {
      {"", "ok"},
      {"WEB-APP", "ok"},
      {"web app", "ok"},
      {"<id>", "ok"},
      {"<ID>", "this token belongs to the project Web App, not \"<ID>\""},
      {"other", "this token belongs to the project Web App, not \"other\""},
      {"web-app ", "this token belongs to the project Web App, not \"web-app \""},
      {"x\x1b[2J", "this token belongs to the project Web App, not \"x?[2J\""},
  };
  // Taken by value because the table is const and the placeholders are replaced with the project's
  // real id.
  for (auto c : cases) {
    std::string upper = web.id;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c.project == "<id>") c.project = web.id;
    if (c.project == "<ID>") {
      c.want = "this token belongs to the project Web App, not \"" + upper + "\"";
      c.project = upper;
    }
    SCOPED_TRACE(c.project);
    EXPECT_EQ(messageOf(openEnv({dev}, {"--project=" + c.project})), c.want);
  }
}

TEST_F(TokenSession, EnvironmentChoice) {
  // In the "no match" case the newline is escaped twice: sanitize turns it into a backslash and an
  // "n", then quote doubles that backslash, so the message shows stag\\ning. Staging is left out
  // of the "by id" token, while "by name" asks in lower case for an environment whose name is
  // capitalized.
  const struct {
    const char* name;
    std::vector<EnvRef> envs;
    std::vector<std::string> argv;
    std::string want;  // the environment opened, or the error
  } cases[] = {
      {"by slug in any case", {dev, prod}, {"--env", "PRODUCTION"}, "production"},
      {"by name", {dev, staging}, {"--env", "staging"}, "Staging"},
      {"by id", {dev, prod}, {"--env", "<prod>"}, "production"},
      {"the only one", {staging}, {}, "Staging"},
      {"several, none chosen",
       {dev, staging, prod},
       {},
       "this token can open more than one environment, choose one with --env: development, staging, "
       "production"},
      {"no match",
       {dev, prod},
       {"--env", "stag\ning"},
       "this token can't open an environment called \"stag\\\\ning\". It can open: development, production"},
      {"one it cannot open",
       {dev},
       {"--env", "production"},
       "this token can't open an environment called \"production\". It can open: development"},
      {"no environments",
       {},
       {"--env", "production"},
       "this token can't open any environment any more: its access was removed when a key was replaced. Make "
       "a "
       "new token in the dashboard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = c.argv;
    for (std::string& a : argv) {
      if (a == "<prod>") a = prod.id;
    }
    Result<OpenedEnvironment> o = openEnv(c.envs, argv);
    // One column serves both outcomes: the name of the opened environment, or the error message.
    EXPECT_EQ(o ? o->env.Name : o.error().message(), c.want);
  }
}

TEST_F(TokenSession, SeveralMatches) {
  // Staging now shares its slug with the development environment. The name asked for matches both
  // regardless of letter case, and the code asks for an id instead of taking the first.
  server.world().environment(staging).slug = "development";
  EXPECT_EQ(messageOf(openEnv({dev, staging}, {"--env", "Development"})),
            "\"Development\" matches more than one environment: use its id from `brindlekeep envs`");
}

TEST_F(TokenSession, DirectoryLink) {
  // A link of this project naming an environment the token opens chooses it and is remembered.
  std::string path = linkTo(web.id, prod.id);
  // The token opens two environments and no --env is given, so without the link this would be an
  // error.
  Result<OpenedEnvironment> o = openEnv({dev, prod});
  ASSERT_TRUE(o) << messageOf(o);
  EXPECT_EQ(o->env.ID, prod.id);
  EXPECT_EQ(o->link, path);
  std::ostringstream notice;
  announce(*o, notice);
  // "token deploy" stands where a signed-in session shows the workspace; it comes from the name
  // projectOf filled in.
  EXPECT_EQ(notice.str(), "brindlekeep: using token deploy / Web App / production from " + path + "\n");

  // --env wins over the link.
  o = openEnv({dev, prod}, {"--env", "development"});
  ASSERT_TRUE(o);
  // The link file still names production here, and the result carries no link path because the
  // link did not choose.
  EXPECT_EQ(o->env.ID, dev.id);
  EXPECT_EQ(o->link, "");

  const std::string several =
      "this token can open more than one environment, choose one with --env: development, staging";
  // The second file names dev, which the first token below can open, so it is the project mismatch
  // that rules it out. Only the first file is a readable link of this project, hence the only one
  // with a warning.
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> warnings;  // with the one environment the token opens
  } ignored[] = {
      {"environment the token cannot open",
       "{\"project\":\"" + web.id + "\",\"environment\":\"" + prod.id + "\"}",
       {"the link file " + home / ".brindlekeep.json" +
        " names an environment this token can't open; using Staging"}},
      {"another project", "{\"project\":\"" + other.id + "\",\"environment\":\"" + dev.id + "\"}", {}},
      {"malformed", "{\"project\":", {}},
  };
  for (const auto& i : ignored) {
    SCOPED_TRACE(i.name);
    testsupport::writeFile(home / ".brindlekeep.json", i.file);
    // With two environments and no usable link there is nothing to choose by, so all three files
    // end in the same error.
    EXPECT_EQ(messageOf(openEnv({dev, staging})), several);
    // With one environment that one is used, and a link of this project it passes over is said.
    std::vector<std::string> warnings;
    o = openEnv({staging}, {}, &warnings);
    ASSERT_TRUE(o) << messageOf(o);
    EXPECT_EQ(o->env.ID, staging.id);
    EXPECT_EQ(o->link, "");
    EXPECT_EQ(warnings, i.warnings);
  }
  // A link file that is not a regular file is passed over too.
  ::unlink((home / ".brindlekeep.json").c_str());
  // A directory now sits at the link's path, so a link is present by name but cannot be read as a
  // file.
  ASSERT_EQ(::mkdir((home / ".brindlekeep.json").c_str(), 0700), 0);
  EXPECT_EQ(messageOf(openEnv({dev, staging})), several);
}

TEST_F(TokenSession, ChainsThatDoNotVerify) {
  const std::string refused =
      "the key for production could not be verified, so nothing was opened: it may have been tampered with. "
      "Make a "
      "new token in the dashboard, and contact support if this keeps happening";
  // Tokens below are issued for dev and then prod, so chains.back() belongs to prod, the
  // environment being opened, and chains.front() to dev.
  const std::function<void(devserver::MachineTokenRecord&, devserver::World&)> tamper[] = {
      // The server claims a newer key than the chain reaches.
      [&](devserver::MachineTokenRecord&, devserver::World& w) { w.environment(prod).key_version = 2; },
      // The chain is cut at its base.
      [&](devserver::MachineTokenRecord& t, devserver::World&) { t.chains.back().steps.clear(); },
      // The server names someone else as the creator.
      [&](devserver::MachineTokenRecord& t, devserver::World& w) {
        // A real user's id passes the identifier check in fetchMachineAccess, so the mismatch is
        // left for openEnvironment to find, which is given the creator's id along with the chain.
        t.creator_id = w.addUser("mallory@example.test").id;
      },
      // A box from another environment's chain.
      [&](devserver::MachineTokenRecord& t, devserver::World&) {
        // The box itself is intact but was sealed for dev, so it must not open as part of prod's
        // chain.
        t.chains.back().steps[0].Sealed = t.chains.front().steps[0].Sealed;
      },
  };
  for (const auto& change : tamper) {
    // A new token for each change, because edits to a token's record would carry over to the next
    // round.
    const std::string token = issue({dev, prod});
    change(server.world().token(tokenRef), server.world());
    Result<Session> s = openWith(token);
    // The session opens in spite of the change: fetchMachineAccess checks the ids only, and the
    // chain is not verified until an environment is opened.
    ASSERT_TRUE(s) << messageOf(s);
    Result<OpenedEnvironment> o = open(*s, argsOf({"--env", "production"}));
    EXPECT_EQ(messageOf(o), refused);
    // The key version is stored with the environment, not with the token, so a new token does not
    // undo that change and it is reset by hand.
    server.world().environment(prod).key_version = 1;
  }
}

}  // namespace
}  // namespace bk::session
