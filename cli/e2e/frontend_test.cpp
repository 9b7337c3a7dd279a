// The front end through the built binary: the flag rule, each command's help, unknown commands,
// names that match nothing, and `status`.
#include <filesystem>
#include <regex>
#include <set>

#include "e2e/harness.h"
#include "frontend/command_table.h"
#include "frontend/help.h"

namespace bk::e2e {
namespace {

using devserver::EnvRef;
using devserver::ProjectRef;
using devserver::UserRef;

// One signed-in user with a team project of two environments; the working directory is linked
// to production.
class FrontEnd : public BinaryTest {
 protected:
  void SetUp() override {
    BinaryTest::SetUp();
    devserver::World& w = server.world();
    me = w.addUser("me@example.test", "Me");
    const devserver::OrgRef team = w.addOrganization("Acme", me);
    web = w.addProject("Web App", team);
    dev = w.addEnvironment(web, "development");
    prod = w.addEnvironment(web, "production");
    w.Grant(dev, me, me);
    w.Grant(prod, me, me);
    w.addItem(prod, "API_KEY", "prod-key");
    signIn(me);
    testsupport::writeFile(work + "/.brindlekeep.json",
                           "{\"project\": \"" + web.id + "\", \"environment\": \"" + prod.id + "\"}\n");
  }

  std::string credentials() const { return testsupport::readFile(config + "/credentials.json"); }

  // Every file under the configuration and home directories, with its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const std::string& dir : {config, home}) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) all[e.path().string()] = testsupport::readFile(e.path().string());
      }
    }
    return all;
  }

  UserRef me;
  ProjectRef web;
  EnvRef dev, prod;
};

const std::string kHint = ": run `brindlekeep help`";

// A flag the program does not read stops the command before any file is read or request sent; one
// it reads is accepted on every command; after "--" nothing is a flag.
TEST_F(FrontEnd, FlagRule) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out, err;
  } cases[] = {
      {"unknown long flag before its would-be value",
       {"set", "NEW", "--envv", "staging"},
       1,
       "",
       "brindlekeep: unknown flag --envv: run `brindlekeep set --help` (did you mean --env?)\n"},
      {"unknown short flag",
       {"secrets", "-p", "side-project", "-e", "development"},
       1,
       "",
       "brindlekeep: unknown flag -p: run `brindlekeep secrets --help`\n"},
      {"unknown short flag, no near one",
       {"export", "-f", "json"},
       1,
       "",
       "brindlekeep: unknown flag -f: run `brindlekeep export --help`\n"},
      {"close typo",
       {"get", "API_KEY", "--revael"},
       1,
       "",
       "brindlekeep: unknown flag --revael: run `brindlekeep get --help` (did you mean --reveal?)\n"},
      {"a flag cut short",
       {"export", "--out", ".env"},
       1,
       "",
       "brindlekeep: unknown flag --out: run `brindlekeep export --help` (did you mean --output?)\n"},
      {"unknown flag on a command that needs no session",
       {"logout", "--force"},
       1,
       "",
       "brindlekeep: unknown flag --force: run `brindlekeep logout --help`\n"},
      {"known flag on a command that does not read it",
       {"get", "API_KEY", "--reveal", "--format", "json"},
       1,
       "",
       "brindlekeep: get does not take --format (it reads --project, --env, --fallback, --fallback-max-age, "
       "--offline): run "
       "`brindlekeep get --help`\n"},
      {"an output file get would not write",
       {"get", "API_KEY", "--output", "key.txt"},
       1,
       "",
       "brindlekeep: get does not take --output (it reads --project, --env, --fallback, --fallback-max-age, "
       "--offline): run "
       "`brindlekeep get --help`\n"},
      {"--project and --env where nothing reads them",
       {"projects", "--project", "x", "--env", "y"},
       1,
       "",
       "brindlekeep: projects does not take --env (it reads --json): run `brindlekeep projects --help`\n"},
      {"a program without the -- before it",
       {"run", "sh", "-c", "echo hi"},
       1,
       "",
       // Quoted as the platform's shell is: cmd has no single quotes.
       e2e::underWine() ? "brindlekeep: put -- before the program: brindlekeep run -- sh -c \"echo hi\"\n"
                        : "brindlekeep: put -- before the program: brindlekeep run -- sh -c 'echo hi'\n"},
      {"a token's server without a token",
       {"secrets", "--server", "http://elsewhere.test"},
       1,
       "",
       "brindlekeep: secrets reads --server only with a machine token (BRINDLEKEEP_TOKEN or --token): run "
       "`brindlekeep secrets --help`\n"},
      {"-- ends the flags",
       {"run", "--", "echo", "-p", "--envv", "-h"},
       0,
       "-p --envv -h\n",
       "brindlekeep: using Acme / Web App / production from " + work +
           "/.brindlekeep.json\nbrindlekeep: unsealed 1 variables from Web App / production on this "
           "machine\n"},
  };
  for (const auto& c : cases) {
    // Its child is `echo`, a Linux program, which a Windows program does not find on its path.
    if (e2e::underWine() && c.args.front() == "run" && c.args[1] == "--") continue;
    SCOPED_TRACE(c.name);
    server.clearRequests();
    const Outcome o = run(c.args);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    if (c.code != 0) {
      EXPECT_TRUE(server.requests().empty());
    }
  }
  EXPECT_EQ(server.world().environment(prod).items.size(), 1u);  // NEW was stored nowhere
  EXPECT_FALSE(testsupport::exists(work + "/key.txt"));
}

// Every command's help, however asked for, is printed and nothing else happens: no request, no
// file written or removed (logout keeps the sign-in, login starts none).
TEST_F(FrontEnd, EveryCommandsHelp) {
  const std::map<std::string, std::string> before = files();
  for (const frontend::Command& c : frontend::commandTable()) {
    const std::string want = frontend::commandHelp(c, frontend::kPlainHelpWidth);
    for (std::string_view name : {c.name, c.aliases[0], c.aliases[1]}) {
      if (name.empty()) continue;
      const std::string n(name);
      std::vector<std::vector<std::string>> forms = {
          {n, "--help"}, {n, "-h"}, {n, "ARG", "--project", "p", "-h", "--env", "e"}};
      // After a command, "--version" is a flag, not a name.
      if (!name.starts_with("-")) forms.push_back({"help", n});
      for (const std::vector<std::string>& args : forms) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        server.clearRequests();
        const Outcome o = run(args);
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.out, want);
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(server.requests().empty());
      }
    }
  }
  EXPECT_EQ(files(), before);
  EXPECT_EQ(run({"whoami"}).code, 0);  // still signed in
}

// `/?`, as Windows programs are asked, is the general help; the help names the configuration
// folder and sets the token as this platform's shells do.
TEST_F(FrontEnd, GeneralHelpSpeaksThePlatformsLanguage) {
  const Outcome plain = run({});
  EXPECT_EQ(plain.code, 0);
  const Outcome asked = run({"/?"});
  EXPECT_EQ(asked.code, 0);
  EXPECT_EQ(asked.out, plain.out);
  EXPECT_EQ(asked.err, "");
  const std::vector<std::string> lines =
      e2e::underWine() ? std::vector<std::string>{"(default %AppData%\\brindlekeep)\n",
                                                  "  In cmd:\n    set BRINDLEKEEP_TOKEN=bkt_...\n"
                                                  "    brindlekeep run --env production -- ./server\n"
                                                  "  In PowerShell:\n    $env:BRINDLEKEEP_TOKEN = 'bkt_...'\n"
                                                  "    brindlekeep run --env production -- ./server\n"}
                       : std::vector<std::string>{
                             "(default ~/.config/brindlekeep)\n",
                             "    BRINDLEKEEP_TOKEN=bkt_... brindlekeep run --env production -- ./server\n"};
  for (const std::string& line : lines)
    EXPECT_NE(plain.out.find(line), std::string::npos) << line << plain.out;
  EXPECT_NE(run({"/?", "x"}).code, 0);  // only alone
}

// A name that is no command is reported as such whoever is signed in, and a close one suggested.
TEST_F(FrontEnd, UnknownCommands) {
  const std::string token = server.world().issueMachineToken(web, me, {prod}, "deploy").text;
  const struct {
    const char* who;
    std::map<std::string, std::string> extra;
  } sessions[] = {{"signed in", {}}, {"with a token", tokenEnv(token)}, {"signed out", {}}};
  const struct {
    std::string command;
    std::string err;
  } cases[] = {
      {"sercets", "brindlekeep: unknown command \"sercets\"" + kHint + " (did you mean `secrets`?)\n"},
      {"lgoin", "brindlekeep: unknown command \"lgoin\"" + kHint + " (did you mean `login`?)\n"},
      {"Get", "brindlekeep: unknown command \"Get\"" + kHint + " (did you mean `get`?)\n"},
      {"frobnicate", "brindlekeep: unknown command \"frobnicate\"" + kHint + "\n"},
      {"delete", "brindlekeep: unknown command \"delete\"" + kHint + " (did you mean `unset`?)\n"},
      {"remove", "brindlekeep: unknown command \"remove\"" + kHint + " (did you mean `unset`?)\n"},
      {"list", "brindlekeep: unknown command \"list\"" + kHint + " (did you mean `secrets`?)\n"},
  };
  for (const auto& s : sessions) {
    if (std::string(s.who) == "signed out") std::filesystem::remove(config + "/credentials.json");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(s.who) + ": " + c.command);
      server.clearRequests();
      const Outcome o = run({c.command, "--reveal"}, "", s.extra);
      EXPECT_EQ(o.code, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, c.err);
      EXPECT_TRUE(server.requests().empty());
    }
  }
}

// A project or environment that matches nothing is reported with the ones that exist.
TEST_F(FrontEnd, NotFoundNamesWhatExists) {
  const ProjectRef side = server.world().addPersonalProject("Side", me);
  server.world().project(side).slug = "side\x1b[2J";
  Outcome o = run({"secrets", "--project", "webapp"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "brindlekeep: no project called \"webapp\" that you can see. You can see: side?[2J, web-app\n");
  o = run({"secrets", "--env", "prdo"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "brindlekeep: no environment called \"prdo\" that you have access to. You have access to: "
            "development, production\n");
}

std::string block(const std::vector<std::pair<std::string, std::string>>& lines) {
  std::string text;
  for (const auto& [key, value] : lines) {
    std::string padded = key;
    padded.resize(std::string("BRINDLEKEEP_CONFIG_DIR:").size() + 3, ' ');
    text += padded + value + "\n";
  }
  return text;
}

// A server that cannot be reached is named with where it came from; how to choose another is
// said only when it may be the wrong server, not when it is down.
TEST_F(FrontEnd, AnUnreachableServerSaysWhereItCameFrom) {
  const std::string token = server.world().issueMachineToken(web, me, {prod}, "deploy").text;
  const std::string gone = server.URL();
  server.stop();
  env["BRINDLEKEEP_RETRIES"] = "0";
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> extra;
    std::string origin;
  } cases[] = {
      {{"secrets"}, {}, "the server you signed in to"},
      {{"secrets", "--insecure"},
       {{"BRINDLEKEEP_TOKEN", token}, {"BRINDLEKEEP_SERVER", gone}},
       "from BRINDLEKEEP_SERVER"},
      {{"secrets", "--insecure", "--server", gone}, {{"BRINDLEKEEP_TOKEN", token}}, "given with --server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    const Outcome o = run(c.args, "", c.extra);
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.starts_with("brindlekeep: could not reach " + gone + " (" + c.origin + "): ")) << o.err;
  }
  // `status` shows it beside the linked project, and fails: no command could run here.
  for (const auto& extra : {std::map<std::string, std::string>{}, tokenEnv(token)}) {
    const Outcome o = run({"status", "--insecure"}, "", extra);
    EXPECT_EQ(o.code, 1) << o.out;
    EXPECT_NE(o.out.find("could not reach " + gone + " ("), std::string::npos) << o.out;
  }
}

TEST_F(FrontEnd, Status) {
  const std::string link = e2e::shownPath(work + "/.brindlekeep.json");
  Outcome o = run({"status"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::string folder = e2e::shownPath(config);
  EXPECT_EQ(o.out, block({{"account:", "me@example.test (Me) on " + server.URL()},
                          {"configuration folder:", folder},
                          {"link file:", link},
                          {"project:", "Web App"},
                          {"environment:", "production"},
                          {"BRINDLEKEEP_TOKEN:", "not set"},
                          {"BRINDLEKEEP_SERVER:", "not set"},
                          {"BRINDLEKEEP_CONFIG_DIR:", "set"}}));

  // A token, from the environment or the flag, overrides the sign-in; neither it nor its bearer
  // form is ever shown.
  const devserver::IssuedToken issued = server.world().issueMachineToken(web, me, {dev}, "deploy");
  const std::string bearer = server.world().token(issued.ref).auth_token;
  o = run({"status"}, "", tokenEnv(issued.text));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            block({{"account:", "machine token deploy from BRINDLEKEEP_TOKEN, for the project Web App on " +
                                    server.URL()},
                   {"configuration folder:", folder},
                   {"link file:", link},
                   {"project:", "Web App"},
                   {"environment:", prod.id + " (not one this token can open)"},
                   {"BRINDLEKEEP_TOKEN:", "set"},
                   {"BRINDLEKEEP_SERVER:", "set"},
                   {"BRINDLEKEEP_CONFIG_DIR:", "set"}}));
  o = run({"status", "--token", issued.text, "--server", server.URL()});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("account:                  machine token deploy from --token, ")) << o.out;
  for (const std::string& text : {o.out, o.err}) {
    EXPECT_EQ(text.find(issued.text.substr(4)), std::string::npos);
    EXPECT_EQ(text.find(bearer), std::string::npos);
  }

  // Signed out: what the link names, by id; with no link, that there is none.
  std::filesystem::remove(config + "/credentials.json");
  server.clearRequests();
  o = run({"status"});
  EXPECT_EQ(o.code, 1) << o.err;  // nothing here can be used
  EXPECT_EQ(o.out, block({{"account:", "not signed in"},
                          {"configuration folder:", folder},
                          {"link file:", link},
                          {"project:", web.id + " (sign in or set a token to see its name)"},
                          {"environment:", prod.id},
                          {"BRINDLEKEEP_TOKEN:", "not set"},
                          {"BRINDLEKEEP_SERVER:", "not set"},
                          {"BRINDLEKEEP_CONFIG_DIR:", "set"}}));
  std::filesystem::remove(work + "/.brindlekeep.json");
  o = run({"status"}, "", {{"BRINDLEKEEP_CONFIG_DIR", ""}, {"BRINDLEKEEP_SERVER", server.URL()}});
  EXPECT_EQ(o.code, 1) << o.err;
  // Without BRINDLEKEEP_CONFIG_DIR, the platform's own folder: under wine, the Roaming folder of
  // whichever user wine names.
  std::string ownFolder = home + "/.config/brindlekeep";
  std::smatch roaming;
  if (e2e::underWine()) {
    ASSERT_TRUE(std::regex_search(
        o.out, roaming,
        std::regex(R"(configuration folder: +(C:\\users\\[^\\\n]+\\AppData\\Roaming\\brindlekeep)\n)")))
        << o.out;
    ownFolder = roaming[1];
  }
  EXPECT_EQ(o.out, block({{"account:", "not signed in"},
                          {"configuration folder:", ownFolder},
                          {"link file:", "none in this directory or its parents"},
                          {"BRINDLEKEEP_TOKEN:", "not set"},
                          {"BRINDLEKEEP_SERVER:", "set"},
                          {"BRINDLEKEEP_CONFIG_DIR:", "not set"}}));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace bk::e2e
