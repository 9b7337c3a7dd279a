// The secret commands run as a user would run them: the built binary against the stand-in service
// on loopback, with a private configuration directory, home and working directory.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/harness.h"
#include "testing/utf16.h"
#include "vault/item.h"

namespace bk {
namespace {

using devserver::EnvRef;
using devserver::ProjectRef;
using devserver::UserRef;
// Starts the built binary for each command and compares its exit status and output, mostly to the
// byte, with what a user should see. Commands fills the test server's world and signs a user in.
// The tests then change that world directly, run a command, and look at the output, at the
// requests the server recorded or, through stored, at the decrypted items. Export and Inject build
// on the same world with items of their own. A test that has to prove that nothing was sent clears
// the request log first.
constexpr std::string_view kMasked = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

using e2e::Outcome;

// Binary mode keeps line ends as they were written. A file that cannot be opened reads as an empty
// string, so a missing file and an empty one look alike here.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A world with one signed-in user, a team project and a personal one.
class Commands : public e2e::BinaryTest {
 protected:
  // Each step uses references returned by earlier ones, so the order has to stay: users, team,
  // project, environments, then grants and items. It leaves two items in development and one in
  // production, and the listing tests count on those numbers.
  void SetUp() override {
    BinaryTest::SetUp();
    devserver::World& w = server.world();
    me = w.addUser("me@example.test", "Me");
    mate = w.addUser("mate@example.test", "Mate");
    team = w.addOrganization("Acme Team", me);
    w.addMember(team, mate, me);
    web = w.addProject("Web App", team);
    dev = w.addEnvironment(web, "development");
    prod = w.addEnvironment(web, "production");
    // This grant lets `me` both read and write development. Production gets no such grant, which
    // is what WritingNeedsAGrantOfYourOwn relies on.
    w.Grant(dev, me, me);
    w.Escrow(prod, mate);  // reachable for me only through the team key
    w.addItem(dev, "DATABASE_URL", "postgres://localhost/dev");
    w.addItem(dev, "API_KEY", "dev-key", "local testing key");
    w.addItem(prod, "API_KEY", "prod-key");
    signIn(me);
  }

  // Starts the binary in `work` without waiting for it, standard output to `root`/stdout.
  pid_t start(const std::vector<std::string>& args) {
    // All the strings are gathered before any pointer into them is taken. A later push_back could
    // move them and leave argv or envp pointing at freed memory.
    std::vector<std::string> envStrings, argStrings = {e2e::binaryPath()};
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& s : argStrings) argv.push_back(s.data());
    for (auto& s : envStrings) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (root / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Only the child changes directory, so the test process and its own relative paths are not
    // affected.
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn reports an error through its return value and not through errno. ADD_FAILURE
    // records the failure but does not stop the test.
    if (rc != 0) ADD_FAILURE() << "could not start " << argv[0] << ": " << rc;
    return pid;
  }

  // The variables of a token session for a new token of the web project.
  std::map<std::string, std::string> tokenVars(const std::vector<EnvRef>& envs) {
    // Each call issues another token, named "deploy" and limited to the given environments. That
    // name is what the listings show as "token deploy".
    return tokenEnv(server.world().issueMachineToken(web, me, envs, "deploy").text);
  }

  // The decrypted content of an environment's stored items, by name.
  std::map<std::string, vault::ItemData> stored(const EnvRef& env) {
    std::map<std::string, vault::ItemData> out;
    const devserver::Environment& e = server.world().environment(env);
    for (const devserver::StoredItem& i : e.items) {
      // Decrypts with the environment's current key and without the binary's help, so it shows
      // what a write really stored. The ids, key version and revision go in too, and an item whose
      // revision was altered does not decrypt.
      Result<vault::ItemData> d =
          vault::decryptItem(e.key(), e.id, i.key_version, i.id, i.revision, i.wrapped_key, i.ciphertext);
      EXPECT_TRUE(d.ok());
      // An item that does not decrypt fails the test above and is left out of the map. If two
      // items had the same name, the later one would win.
      if (d) out[d->Name] = *d;
    }
    return out;
  }

  size_t writes() const {
    size_t n = 0;
    // The comparison adds 1 for each request that is not a GET, so POST, PUT and DELETE all count
    // as writes.
    for (const devserver::Request& r : server.requests()) n += r.method != "GET";
    return n;
  }

  UserRef me, mate;
  devserver::OrgRef team;
  ProjectRef web;
  EnvRef dev, prod;
};

// Why some tests do not run the Windows program under wine.
constexpr const char* kLinuxChildren =
    "its children are Linux programs, which wine starts but whose exit status it does not pass back "
    "(run_windows_test.cpp runs Windows children)";
constexpr const char* kUnixLinks = "wine shows a Windows program a Unix symbolic link as the file it names";

const std::vector<std::string> kDev = {"--project", "web-app", "--env", "development"};

// Takes `args` by value, so shared lists such as kDev stay unchanged and calls can be nested.
// with({"get", "RAW"}, kDev) gives get RAW --project web-app --env development.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A grant whose offered granter key is a point libgcrypt's own check aborted the program on
// ("mulm_25519: different sizes"): the identity, the point of order 2, y = 0, a point off the
// curve. `get` refuses each as any bad signature, and never crashes.
TEST_F(Commands, AGrantUnderACraftedGranterKeyIsRefused) {
  const struct {
    const char* name;
    const char* key;  // base64 of the 32 bytes
  } cases[] = {
      {"identity", "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},
      {"order 2", "7P///////////////////////////////////////38="},
      {"y = 0", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},
      {"off the curve", "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},
  };
  devserver::World& w = server.world();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets an environment of its own, crafted-1 to crafted-4, so no case meets the grant
    // of another.
    const std::string name = "crafted-" + std::to_string(++n);
    const devserver::EnvRef crafted = w.addEnvironment(web, name);
    w.Grant(crafted, me, mate);
    w.addItem(crafted, "API_KEY", "crafted-key");
    // The grant is first made in full by `mate`, and only its granter key is swapped afterwards.
    // The refusal therefore hangs on that key and not on a grant that was incomplete from the
    // start.
    w.environment(crafted).grants.at(w.user(me).id).granter_key = c.key;
    const e2e::Outcome o = run({"get", "API_KEY", "--project", "Web App", "--env", name});
    // Status 1 with exactly one line on standard error is an orderly refusal. An abort would end
    // the program by a signal and leave different text.
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "brindlekeep: this environment's key could not be verified: it may have been tampered with\n");
  }
}

TEST_F(Commands, ProjectsListing) {
  devserver::World& w = server.world();
  const ProjectRef side = w.addPersonalProject("Side", me);
  // Each accented letter takes two bytes but one column, which shows whether padding counts
  // characters. The slug is 8 characters and 10 bytes, and with 3 spaces it fills the same 11
  // columns as "web-app" with 4.
  w.project(side).slug = "side-\xc3\xa9t\xc3\xa9";
  w.project(web).members[0].role = "";  // no role text: shown as a team admin
  const Outcome o = run({"projects"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "PROJECT    WORKSPACE   ROLE         ID\n"
            "web-app    Acme Team   team admin   " +
                web.id +
                "\n"
                "side-\xc3\xa9t\xc3\xa9   personal    owner        " +
                side.id + "\n");
}

TEST_F(Commands, ProjectsWhenThereAreNone) {
  // The project itself stays. Without members it is no longer visible to `me`, and that is enough
  // for the listing to be empty.
  server.world().project(web).members.clear();
  const Outcome o = run({"projects"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "No projects yet. Create one at " + server.URL() + "/dashboard\n");
}

TEST_F(Commands, EnvironmentsListing) {
  devserver::World& w = server.world();
  w.environment(dev).rotation_required = true;
  w.environment(prod).name = "Prod\tuction";
  // The table shows the slug, and its newline appears as a backslash and an n so that the row
  // stays on one line. The result is 12 characters wide, and with 3 spaces it lines up with
  // "development" and its 4.
  w.environment(prod).slug = "prod\nuction";
  const Outcome o = run({"envs", "--project", "Web App"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "ENVIRONMENT    SECRETS   ACCESS                         ID\n"
            "development    2         granted, key needs replacing   " +
                dev.id +
                "\n"
                "prod\\nuction   1         through team key               " +
                prod.id + "\n");

  w.project(web).environments.clear();
  // The project is asked for by its slug here and by its name above. The message uses the name in
  // either case.
  EXPECT_EQ(run({"envs", "--project", "web-app"}).out, "No environments in Web App that you can open.\n");

  // With neither --project nor a link file there is no project to list, so this is an error and
  // not an empty listing.
  const Outcome none = run({"envs"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("--project"), std::string::npos) << none.err;
}

TEST_F(Commands, EnvironmentsOfAToken) {
  // A token already fixes its environments, so a --project that matches nothing does no harm. The
  // rows follow the token's order, production first, although development was created first.
  const Outcome o = run({"envs", "--project", "ignored"}, "", tokenVars({prod, dev}));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "ENVIRONMENT   ACCESS         ID\n"
            "production    token deploy   " +
                prod.id +
                "\n"
                "development   token deploy   " +
                dev.id + "\n");
}

// What python3's json module reads from a document, written back compactly in ASCII.
std::string readByPython(const std::string& document) {
  // Python decodes the document and writes it back in one fixed form, so the result shows what a
  // JSON reader understands, whatever spacing and escapes were used.
  const Outcome o = e2e::runProgram(
      "/usr/bin/python3",
      {"-c",
       "import json, sys; print(json.dumps(json.load(sys.stdin), ensure_ascii=True, separators=(',', ':')))"},
      {{"PATH", "/usr/bin:/bin"}}, document, "/");
  EXPECT_EQ(o.err, "");
  // On failure the status comes back as text. It cannot equal an expected document, so the
  // caller's comparison fails and shows the reason.
  return o.code == 0 ? o.out : "python3 exited with " + std::to_string(o.code);
}

// --json: one document per listing, values only with --reveal, the escapes of `export --format
// json`; python3 reads back exactly what was listed.
TEST_F(Commands, JsonListings) {
  devserver::World& w = server.world();
  const ProjectRef side = w.addPersonalProject("Side \"<&>\" caf\xc3\xa9", me);
  w.project(side).slug = "side";
  w.project(web).members[0].role = "";
  w.environment(dev).rotation_required = true;
  w.environment(prod).name = "Prod\tuction";
  w.addItem(dev, "TRICKY", "a<b>&\"c\"\n\x01 \xc3\xa9\xe2\x80\xa8", "tab\there");

  const struct {
    // Each case holds a command, whether it runs under a token, the exact output expected, and
    // what python3 should read from that output.
    std::vector<std::string> args;
    bool token;
    std::string document, python;
  } cases[] = {
      {{"projects", "--json"},
       false,
       "[\n  {\n    \"id\": \"" + web.id +
           "\",\n    \"slug\": \"web-app\",\n    \"name\": \"Web App\",\n    \"workspace\": \"Acme Team\",\n"
           "    \"personal\": false,\n    \"role\": \"team admin\"\n  },\n  {\n    \"id\": \"" +
           side.id +
           "\",\n    \"slug\": \"side\",\n    \"name\": \"Side \\\"\\u003c\\u0026\\u003e\\\" "
           "caf\xc3\xa9\",\n    \"workspace\": \"personal\",\n"
           "    \"personal\": true,\n    \"role\": \"owner\"\n  }\n]\n",
       "[{\"id\":\"" + web.id +
           "\",\"slug\":\"web-app\",\"name\":\"Web App\",\"workspace\":\"Acme Team\",\"personal\":false,"
           "\"role\":\"team admin\"},{\"id\":\"" +
           side.id +
           "\",\"slug\":\"side\",\"name\":\"Side \\\"<&>\\\" "
           "caf\\u00e9\",\"workspace\":\"personal\",\"personal\":true,"
           "\"role\":\"owner\"}]\n"},
      {{"envs", "--json", "--project", "web-app"},
       false,
       "[\n  {\n    \"id\": \"" + dev.id +
           "\",\n    \"slug\": \"development\",\n    \"name\": \"development\",\n    \"secrets\": 3,\n"
           "    \"access\": \"granted\",\n    \"keyNeedsReplacing\": true\n  },\n  {\n    \"id\": \"" +
           prod.id +
           "\",\n    \"slug\": \"production\",\n    \"name\": \"Prod\\tuction\",\n    \"secrets\": 1,\n"
           "    \"access\": \"through team key\",\n    \"keyNeedsReplacing\": false\n  }\n]\n",
       "[{\"id\":\"" + dev.id +
           "\",\"slug\":\"development\",\"name\":\"development\",\"secrets\":3,\"access\":\"granted\","
           "\"keyNeedsReplacing\":true},{\"id\":\"" +
           prod.id +
           "\",\"slug\":\"production\",\"name\":\"Prod\\tuction\",\"secrets\":1,\"access\":\"through team "
           "key\",\"keyNeedsReplacing\":false}]\n"},
      {{"envs", "--json"},
       true,
       "[\n  {\n    \"id\": \"" + prod.id +
           "\",\n    \"slug\": \"production\",\n    \"name\": \"Prod\\tuction\",\n    \"access\": "
           "\"token\",\n"
           "    \"token\": \"deploy\"\n  }\n]\n",
       "[{\"id\":\"" + prod.id +
           "\",\"slug\":\"production\",\"name\":\"Prod\\tuction\",\"access\":\"token\",\"token\":\"deploy\"}]"
           "\n"},
      {with({"secrets", "--json"}, kDev), false,
       "[\n  {\n    \"name\": \"API_KEY\",\n    \"note\": \"local testing key\"\n  },\n  {\n"
       "    \"name\": \"DATABASE_URL\",\n    \"note\": \"\"\n  },\n  {\n    \"name\": \"TRICKY\",\n"
       "    \"note\": \"tab\\there\"\n  }\n]\n",
       "[{\"name\":\"API_KEY\",\"note\":\"local testing key\"},{\"name\":\"DATABASE_URL\",\"note\":\"\"},"
       "{\"name\":\"TRICKY\",\"note\":\"tab\\there\"}]\n"},
      {with({"secrets", "--json", "--reveal"}, kDev), false,
       "[\n  {\n    \"name\": \"API_KEY\",\n    \"value\": \"dev-key\",\n    \"note\": \"local testing "
       "key\"\n"
       "  },\n  {\n    \"name\": \"DATABASE_URL\",\n    \"value\": \"postgres://localhost/dev\",\n"
       "    \"note\": \"\"\n  },\n  {\n    \"name\": \"TRICKY\",\n"
       "    \"value\": \"a\\u003cb\\u003e\\u0026\\\"c\\\"\\n\\u0001 \xc3\xa9\\u2028\",\n"
       "    \"note\": \"tab\\there\"\n  }\n]\n",
       "[{\"name\":\"API_KEY\",\"value\":\"dev-key\",\"note\":\"local testing "
       "key\"},{\"name\":\"DATABASE_URL\","
       "\"value\":\"postgres://localhost/dev\",\"note\":\"\"},{\"name\":\"TRICKY\",\"value\":"
       "\"a<b>&\\\"c\\\"\\n\\u0001 \\u00e9\\u2028\",\"note\":\"tab\\there\"}]\n"},
  };
  for (const auto& c : cases) {
    // An empty map leaves the signed-in session in use. Under the token an environment is listed
    // without its "secrets" and "keyNeedsReplacing" members and with the token's name instead.
    const Outcome o = run(c.args, "", c.token ? tokenVars({prod}) : std::map<std::string, std::string>{});
    EXPECT_EQ(o.code, 0) << c.args[0] << ": " << o.err;
    EXPECT_EQ(o.err, "") << c.args[0];
    EXPECT_EQ(o.out, c.document) << c.args[0];
    EXPECT_EQ(readByPython(o.out), c.python) << c.args[0];
  }

  // Nothing to list is an empty array, not the human sentence.
  w.environment(dev).items.clear();
  EXPECT_EQ(run(with({"secrets", "--json", "--reveal"}, kDev)).out, "[]\n");
  // Both projects have to lose their members, since `me` sees one through the team and the other
  // as its owner.
  w.project(web).members.clear();
  w.project(side).members.clear();
  EXPECT_EQ(run({"projects", "--json"}).out, "[]\n");
}

TEST_F(Commands, LinkThenUseWithTheNotice) {
  const Outcome linked = run(with({"link"}, kDev));
  EXPECT_EQ(linked.code, 0) << linked.err;
  EXPECT_EQ(linked.out,
            "Linked this directory to Web App / development in .brindlekeep.json. It holds IDs only, no "
            "secrets.\n");
  EXPECT_EQ(linked.err, "");
  EXPECT_EQ(slurp(work + "/.brindlekeep.json"),
            "{\n  \"project\": \"" + web.id + "\",\n  \"environment\": \"" + dev.id + "\"\n}\n");

  // Reads through the link print no notice; set and run do.
  const Outcome got = run({"get", "API_KEY"});
  EXPECT_EQ(got.out, "dev-key\n");
  EXPECT_EQ(got.err, "");
  const Outcome set = run({"set", "NEW", "v"});
  EXPECT_EQ(set.code, 0) << set.err;
  // The notice goes to standard error and names the workspace, the project, the environment and
  // the file that chose them. Standard output keeps only the result of the command.
  EXPECT_EQ(set.err, "brindlekeep: using Acme Team / Web App / development from " +
                         e2e::shownPath(work + "/.brindlekeep.json") + "\n");
  EXPECT_EQ(set.out, "Added NEW to Web App / development.\n");

  // A key this device cannot open writes no link.
  std::filesystem::remove(work + "/.brindlekeep.json");
  // Development was not escrowed in SetUp, so without its grants no team key opens it for `me`
  // either.
  server.world().environment(dev).grants.clear();
  const Outcome refused = run(with({"link"}, kDev));
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "brindlekeep: you haven't been given access to development\n");
  EXPECT_FALSE(std::filesystem::exists(work + "/.brindlekeep.json"));
}

// Outside a linked directory the advice is the whole `link` command and what there is to choose,
// so that following it never leads back to the same advice.
TEST_F(Commands, AdviceToLinkNamesTheWholeCommandAndTheChoices) {
  const std::string link = "link this directory with `brindlekeep link --project P --env E`";
  // The first two commands lack a project and get the same advice. The third has one and is asked
  // for the environment. Production is among its choices even though `me` reaches it only through
  // the team key.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"secrets"}, "brindlekeep: choose a project with --project, or " + link + ". You can see: web-app\n"},
      {{"link"}, "brindlekeep: choose a project with --project, or " + link + ". You can see: web-app\n"},
      {{"link", "--project", "web-app"},
       "brindlekeep: choose an environment with --env, or " + link +
           ". You have access to: development, production\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }

  // A link file naming a project this account cannot see: linked on another server, say.
  testsupport::writeFile(work + "/.brindlekeep.json",
                         "{\"project\":\"0190a000-0000-7000-8000-000000000001\","
                         "\"environment\":\"0190a000-0000-7000-8000-000000000002\"}");
  // The ids in the file are well formed but belong to no project in this world. The message names
  // the link file because that is what the user has to replace.
  const Outcome elsewhere = run({"secrets"});
  EXPECT_EQ(elsewhere.code, 1);
  EXPECT_EQ(elsewhere.err,
            "brindlekeep: " + e2e::shownPath(work + "/.brindlekeep.json") +
                " names a project you can't see (it was linked on another server, or your access "
                "was removed): link this directory again with `brindlekeep link --project P --env "
                "E`\n");
}

// Output that never arrived is a failure: `export > .env && deploy` must not deploy.
TEST_F(Commands, OutputThatCannotBeWrittenFails) {
  BK_NOT_UNDER_WINE("/dev/full is a Linux device");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"export"}, {"export", "--format", "shell"}, {"get", "API_KEY"}, {"help"}}) {
    SCOPED_TRACE(args.front());
    const std::string errors = root / "stderr";
    std::vector<std::string> argv = args;
    // `help` is run without the project and environment flags, which the other commands need.
    if (args.front() != "help") argv = with(args, kDev);
    // Standard output has to be /dev/full itself, where each write fails as if the disk were full,
    // so the program is started directly. Standard error goes to a file that is read after the
    // exit.
    const pid_t pid =
        e2e::startProgram(e2e::binaryPath(), argv, env, {"/dev/null", "/dev/full", errors}, work);
    const int status = e2e::awaitExit(pid);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED comes first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(testsupport::readFile(errors).ends_with(
        "brindlekeep: could not write the output: no space left on device\n"))
        << testsupport::readFile(errors);
  }
}

TEST_F(Commands, SecretsListing) {
  devserver::World& w = server.world();
  w.addItem(dev, "MULTI", "line1\nline2\tx", "note\twith tab");
  w.addItem(dev, "EMPTY", "");
  // The locale is given so that the mask uses bullets. The mask is eight characters whatever the
  // value, and the empty one is masked too, so the listing gives away neither a length nor that a
  // value is empty.
  const Outcome masked = run(with({"secrets"}, kDev), "", {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(masked.code, 0) << masked.err;
  const std::string m(kMasked);
  EXPECT_EQ(masked.out,
            "NAME           VALUE      NOTE\n"
            "API_KEY        " +
                m +
                "   local testing key\n"
                "DATABASE_URL   " +
                m +
                "\n"
                "EMPTY          " +
                m +
                "\n"
                "MULTI          " +
                m + "   note with tab\n");
  // Where the locale's character set is not UTF-8 (none set is "C"), the mask is ASCII; the first
  // of LC_ALL, LC_CTYPE and LANG that is set decides. A Windows console is always set to UTF-8.
  const struct {
    // Two cases show the precedence. LC_ALL=C wins over a UTF-8 LANG, while an empty LC_ALL counts
    // as unset and leaves the decision to LC_CTYPE. The character set is recognised as "UTF-8" or
    // "utf8", also in front of a modifier such as "@euro".
    std::map<std::string, std::string> locale;
    bool utf8;
  } locales[] = {
      {{}, false},
      {{{"LANG", "en_US.UTF-8"}}, true},
      {{{"LC_CTYPE", "C.utf8"}, {"LANG", "C"}}, true},
      {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, false},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "de_DE.UTF-8@euro"}}, true},
      {{{"LANG", "en_US.ISO-8859-1"}}, false},
      {{{"LANG", "POSIX"}}, false},
  };
  for (const auto& l : locales) {
    const std::string line =
        "API_KEY        " + (l.utf8 || e2e::underWine() ? m : "********") + "   local testing key\n";
    // The header line is 15 + 11 + 4 characters and a newline, 31 in all, so substr(31) starts at
    // the first row. The offset holds for both masks because each is eight columns wide.
    EXPECT_EQ(run(with({"secrets"}, kDev), "", l.locale).out.substr(31, line.size()), line)
        << (l.locale.empty() ? "no locale" : l.locale.begin()->second);
  }
  // `ls` does the same as `secrets`. Even revealed, a value keeps to its row: the newline shows as
  // \n and the tab as a space. `get` is the command that prints a value unchanged.
  for (const std::string flag : {"--reveal", "--reveal=true"}) {
    EXPECT_EQ(run(with({"ls", flag}, kDev)).out,
              "NAME           VALUE                      NOTE\n"
              "API_KEY        dev-key                    local testing key\n"
              "DATABASE_URL   postgres://localhost/dev\n"
              "EMPTY\n"
              "MULTI          line1\\nline2 x             note with tab\n");
  }
  // Only the lower-case "true" reveals. "TRUE" gives the masked listing, so an unexpected spelling
  // shows no values.
  EXPECT_EQ(run(with({"secrets", "--reveal=TRUE"}, kDev), "", {{"LC_ALL", "C.UTF-8"}}).out, masked.out);

  server.world().environment(dev).items.clear();
  const Outcome empty = run(with({"secrets"}, kDev));
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.out, "No secrets in Web App / development yet.\n");
}

TEST_F(Commands, GetPrintsTheExactValue) {
  // The value has line ends, a tab, a terminal colour sequence and an accented letter, none of
  // which `get` may change. It ends in a newline itself, so the output has to end in two.
  const std::string value = "line1\nline2\n\t\x1b[31m caf\xc3\xa9\n";
  server.world().addItem(dev, "RAW", value);
  const Outcome o = run(with({"get", "RAW"}, kDev));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.out == value + "\n");
  EXPECT_EQ(o.err, "");

  // Names are matched with their letter case. One that differs only in case earns a suggestion,
  // while NOPE below resembles nothing and gets none.
  const Outcome missing = run(with({"get", "api_key"}, kDev));
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "brindlekeep: no secret called api_key in development (did you mean API_KEY?)\n");
  const Outcome absent = run(with({"get", "NOPE"}, kDev));
  EXPECT_EQ(absent.err, "brindlekeep: no secret called NOPE in development\n");

  for (const std::vector<std::string>& args : {std::vector<std::string>{"get"}, {"get", "A", "B"}}) {
    // The commands above left requests in the log. Once it is cleared, an empty log proves that a
    // wrong number of names is refused before anything is sent.
    server.clearRequests();
    const Outcome usage = run(with(args, kDev));
    EXPECT_EQ(usage.code, 1);
    EXPECT_EQ(usage.err, "brindlekeep: usage: brindlekeep get NAME\n");
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(Commands, UnreadableItemsAreWarnedAboutAfterTheOutput) {
  devserver::World& w = server.world();
  const devserver::ItemRef bad = w.addItem(dev, "BROKEN", "x");
  w.item(dev, bad).revision = 7;  // no longer matches what it was encrypted with
  // The item that cannot be decrypted is dropped before the lookup, so its name is reported as
  // unknown although the item exists. The warning can give only the id, since the name is inside
  // the encrypted content.
  const Outcome o = run(with({"get", "BROKEN"}, kDev));
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "brindlekeep: WARNING: 1 secret(s) could not be decrypted and were left out (ids: " + bad.id +
                "). Open the environment in the web app to delete or re-enter them.\n"
                "brindlekeep: no secret called BROKEN in development\n");
}

TEST_F(Commands, SetReadsStandardInput) {
  // One line end is removed from standard input, and no more, so "word\n\n" keeps its first
  // newline. CR LF counts as one line end, and so does a lone CR. A value given as an argument, as
  // for J, is stored as it is, and standard input is then not used.
  const struct {
    std::vector<std::string> args;
    std::string input, stored;
  } cases[] = {
      {{"set", "A"}, "word\n", "word"},
      {{"set", "B"}, "word\r\n", "word"},
      {{"set", "C"}, "word\n\n", "word\n"},
      {{"set", "D"}, "word\r", "word"},
      {{"set", "E"}, "", ""},
      {{"set", "F", "-"}, "dash\n", "dash"},
      {{"set", "G", "--"}, "after separator\n", "after separator"},
      {{"set", "I", "--", "ignored"}, "stdin wins\n", "stdin wins"},
      {{"set", "J", "arg kept\n\n"}, "unused", "arg kept\n\n"},
  };
  for (const auto& c : cases) {
    // The flags come first: everything after a "--" is left alone.
    const Outcome o = run(with(with({"set"}, kDev), {c.args.begin() + 1, c.args.end()}), c.input);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "Added " + c.args[1] + " to Web App / development.\n");
    EXPECT_EQ(o.err, "");
  }
  // The items are read back after all the cases have run, so this also shows that no later `set`
  // changed an earlier secret.
  const auto items = stored(dev);
  for (const auto& c : cases) {
    ASSERT_TRUE(items.contains(c.args[1])) << c.args[1];
    EXPECT_EQ(items.at(c.args[1]).Value, c.stored) << c.args[1];
    EXPECT_EQ(items.at(c.args[1]).Note, "");
  }
}

TEST_F(Commands, SetRefusesBeforeAnyRequest) {
  const std::string notUTF8 =
      "brindlekeep: the value isn't valid UTF-8 text, so it can't be stored exactly: for binary data, store "
      "it "
      "base64-encoded (for example `base64 < file | brindlekeep set NAME`)\n";
  const struct {
    std::vector<std::string> args;
    std::string input, err;
  } cases[] = {
      {{"set"}, "", "brindlekeep: usage: brindlekeep set NAME [VALUE] [--note TEXT]\n"},
      {{"set", "A", "B", "C"}, "", "brindlekeep: usage: brindlekeep set NAME [VALUE] [--note TEXT]\n"},
      {{"set", "1ABC", "v"},
       "",
       "brindlekeep: names can use ASCII letters, numbers and underscores, and must not start with a "
       "number\n"},
      {{"set", "MY-VAR", "v"},
       "",
       "brindlekeep: names can use ASCII letters, numbers and underscores, and must not start with a "
       "number\n"},
      {{"set", "my.var", "v"},
       "",
       "brindlekeep: names can use ASCII letters, numbers and underscores, and must not start with a "
       "number\n"},
      {{"set", "CL\u00c9_API", "v"},
       "",
       "brindlekeep: names can use ASCII letters, numbers and underscores, and must not start with a "
       "number\n"},
      {{"set", "BIN"}, "\xff\xfe\n", notUTF8},
      {{"set", "BIN", "ok", "--note", "\xc3"}, "", notUTF8},
      {{"set", "H", "--value-like"},
       "from stdin\n",
       "brindlekeep: unknown flag --value-like: run `brindlekeep set --help`\n"},
  };
  for (const auto& c : cases) {
    // A Windows command line is UTF-16 text: it cannot carry bytes that are not UTF-8.
    if (e2e::underWine() && c.args.back() == "\xc3") continue;
    // Clearing the log for each case ties the empty log below to this one command.
    server.clearRequests();
    const Outcome o = run(with(c.args, kDev), c.input);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
    EXPECT_TRUE(server.requests().empty()) << c.args[1];
  }
}

TEST_F(Commands, SetCreatesAndUpdatesWithRevisionsAndNotes) {
  const Outcome added = run(with({"set", "TOKEN", "one", "--note", "first"}, kDev));
  ASSERT_EQ(added.code, 0) << added.err;
  const std::vector<devserver::Request> requests = server.requests();
  ASSERT_FALSE(requests.empty());
  // The write is the last request the command sends. Its body shows that the client picks the
  // item's id and starts at revision 1. The nameIndex of 44 base64 characters holds 32 bytes.
  const devserver::Request& post = requests.back();
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.path, "/api/environments/" + dev.id + "/items");
  // Compact, members in name order, a lower-case version-7 id.
  EXPECT_TRUE(std::regex_match(
      post.body,
      std::regex(
          R"(\{"ciphertext":"[A-Za-z0-9+/=]+","id":"[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}","keyVersion":1,"nameIndex":"[A-Za-z0-9+/=]{44}","revision":1,"wrappedKey":"[A-Za-z0-9+/=]+"\})")))
      << post.body;
  // This is a copy, because the server's own item changes with each update below while the first
  // id and wrapped key are still needed for comparison.
  const devserver::StoredItem first = server.world().environment(dev).items.back();

  // The steps depend on their order. "two" keeps the note "first" from the creation, and "five"
  // keeps the empty note that "four" left behind.
  struct Step {
    std::vector<std::string> args;
    std::string value, note;
  } steps[] = {
      {{"set", "TOKEN", "two"}, "two", "first"},  // no --note keeps it
      {{"set", "TOKEN", "three", "--note", "second"}, "three", "second"},
      {{"set", "TOKEN", "four", "--note="}, "four", ""},  // given empty clears it
      {{"set", "TOKEN", "five"}, "five", ""},
  };
  int64_t revision = 1;
  std::string wrapped = first.wrapped_key;
  for (const Step& s : steps) {
    const Outcome o = run(with(s.args, kDev));
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "Updated TOKEN in Web App / development.\n");
    EXPECT_EQ(server.requests().back().method, "PUT");
    // An update goes by PUT to the id of the first write, so the item is changed in place and not
    // replaced by another of the same name.
    EXPECT_EQ(server.requests().back().path, "/api/environments/" + dev.id + "/items/" + first.id);
    const devserver::StoredItem& now = *server.world().environment(dev).item(first.id);
    // The item was created at revision 1, so the four steps have to leave 2, 3, 4 and 5. A skipped
    // or repeated number fails here.
    EXPECT_EQ(now.revision, ++revision);
    EXPECT_NE(now.wrapped_key, wrapped);  // a fresh item key every write
    wrapped = now.wrapped_key;
    EXPECT_EQ(stored(dev).at("TOKEN").Value, s.value);
    EXPECT_EQ(stored(dev).at("TOKEN").Note, s.note);
  }

  // Another letter case is another secret.
  EXPECT_EQ(run(with({"set", "token", "lower"}, kDev)).out, "Added token to Web App / development.\n");
  EXPECT_EQ(stored(dev).at("TOKEN").Value, "five");
}

TEST_F(Commands, SetAfterAKeyRotationWritesUnderTheNewKey) {
  // The rotation moves the environment from key version 1 to 2. The write has to name version 2,
  // and stored decrypts with the current key, so a value encrypted under the old one would fail
  // below.
  server.world().rotateEnvironmentKey(dev, me);
  const Outcome o = run(with({"set", "API_KEY", "rotated"}, kDev));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(server.requests().back().body.find("\"keyVersion\":2,"), std::string::npos);
  EXPECT_EQ(stored(dev).at("API_KEY").Value, "rotated");
}

TEST_F(Commands, WritingNeedsAGrantOfYourOwn) {
  const std::vector<std::string> onProd = {"--project", "web-app", "--env", "production"};
  // Readable through the team key...
  EXPECT_EQ(run(with({"get", "API_KEY"}, onProd)).out, "prod-key\n");
  // ...but not writable.
  server.clearRequests();
  // The log was cleared after the `get`, so writes() counts this command alone. It may still send
  // GET requests to find out what access there is, but nothing that changes data.
  const Outcome o = run(with({"set", "API_KEY", "x"}, onProd));
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "brindlekeep: you need to be given access to production to change its secrets\n");
  EXPECT_EQ(writes(), 0u);
}

TEST_F(Commands, Unset) {
  // `set` refuses a name with a hyphen or a dot, but an item may still carry one. `rm` has to
  // accept it, or such an item could not be deleted from the command line.
  server.world().addItem(dev, "odd-name.x", "v");
  const Outcome odd = run(with({"rm", "odd-name.x"}, kDev));
  EXPECT_EQ(odd.code, 0) << odd.err;
  EXPECT_EQ(odd.out, "Deleted odd-name.x from Web App / development.\n");
  const devserver::Request del = server.requests().back();
  EXPECT_EQ(del.method, "DELETE");
  EXPECT_EQ(del.body, "{}");

  const Outcome o = run(with({"unset", "API_KEY"}, kDev));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Deleted API_KEY from Web App / development.\n");
  // SetUp stored two items and the odd one is already gone, so only DATABASE_URL is left.
  EXPECT_EQ(stored(dev).size(), 1u);

  const Outcome missing = run(with({"unset", "API_KEY"}, kDev));
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "brindlekeep: no secret called API_KEY in development\n");
  EXPECT_EQ(run(with({"unset"}, kDev)).err, "brindlekeep: usage: brindlekeep unset NAME\n");
  EXPECT_EQ(run(with({"unset", "A", "B"}, kDev)).err, "brindlekeep: usage: brindlekeep unset NAME\n");
}

TEST_F(Commands, TokensCannotWrite) {
  // The token covers development, so the refusal is about the kind of session and not about the
  // environment.
  const Outcome o = run({"set", "A", "b"}, "", tokenVars({dev}));
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "brindlekeep: a token can only read secrets, so it can't run `set`: unset BRINDLEKEEP_TOKEN and "
            "sign in "
            "with `brindlekeep login`\n");
}

// Gives development eight items, most of them chosen for one rule of the output formats. PATH
// counts as dangerous and my-var is not a variable name, so dotenv and shell write six of the
// eight while JSON writes them all.
class Export : public Commands {
 protected:
  void SetUp() override {
    Commands::SetUp();
    devserver::World& w = server.world();
    // The two items from Commands are removed so that the expected outputs can list the whole
    // environment.
    w.environment(dev).items.clear();
    w.addItem(dev, "QUOTE", "it's");
    w.addItem(dev, "PLAIN", "abc");
    w.addItem(dev, "EMPTY", "");
    w.addItem(dev, "MULTI", "a\nb $x");
    w.addItem(dev, "PATH", "/evil");
    w.addItem(dev, "my-var", "v");
    w.addItem(dev, "NODE_ENV", "production");
    w.addItem(dev, "HTML", "a<b&c>");
  }
};

TEST_F(Export, Dotenv) {
  // An empty --format means dotenv, just like no flag at all.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--format", "dotenv"}, {"--format="}}) {
    const Outcome o = run(with(with({"export"}, kDev), extra));
    EXPECT_EQ(o.code, 0) << o.err;
    // The lines come in name order, not in the order of adding. Values stand in single quotes
    // unless they hold a newline or a single quote. Those move to double quotes, where the newline
    // becomes \n and the dollar sign is escaped so that nothing is expanded.
    EXPECT_EQ(o.out,
              "EMPTY=''\nHTML='a<b&c>'\nMULTI=\"a\\nb \\$x\"\nNODE_ENV='production'\nPLAIN='abc'\n"
              "QUOTE=\"it's\"\n");
    EXPECT_EQ(
        o.err,
        "brindlekeep: skipped PATH: it changes how programs start, pass --allow-dangerous to include it\n"
        "brindlekeep: skipped my-var: it is not a valid variable name\n");
  }
  const Outcome allowed = run(with({"export", "--allow-dangerous"}, kDev));
  // The newlines around the text make this match a whole line, so a longer name that ends in PATH
  // would not pass.
  EXPECT_NE(allowed.out.find("\nPATH='/evil'\n"), std::string::npos);
  EXPECT_EQ(allowed.err, "brindlekeep: skipped my-var: it is not a valid variable name\n");
}

TEST_F(Export, Shell) {
  const Outcome o = run(with({"export", "--format", "shell"}, kDev));
  EXPECT_EQ(o.code, 0) << o.err;
  // Inside single quotes a shell takes newlines and $ literally, so MULTI needs no escapes. A
  // single quote has to close the string, add an escaped quote and open it again, which turns it's
  // into 'it'\''s'.
  EXPECT_EQ(o.out,
            "export EMPTY=''\nexport HTML='a<b&c>'\nexport MULTI='a\nb $x'\nexport NODE_ENV='production'\n"
            "export PLAIN='abc'\nexport QUOTE='it'\\''s'\n");
}

TEST_F(Export, Json) {
  const Outcome o = run(with({"export", "--format", "json"}, kDev));
  EXPECT_EQ(o.code, 0) << o.err;
  // A JSON key need not be a variable name, so my-var is included. PATH is included as well and
  // only draws a warning. The keys are in byte order, which puts upper case before lower case and
  // my-var last.
  EXPECT_EQ(o.out,
            "{\n"
            "  \"EMPTY\": \"\",\n"
            "  \"HTML\": \"a\\u003cb\\u0026c\\u003e\",\n"
            "  \"MULTI\": \"a\\nb $x\",\n"
            "  \"NODE_ENV\": \"production\",\n"
            "  \"PATH\": \"/evil\",\n"
            "  \"PLAIN\": \"abc\",\n"
            "  \"QUOTE\": \"it's\",\n"
            "  \"my-var\": \"v\"\n"
            "}\n");
  EXPECT_EQ(o.err,
            "brindlekeep: PATH changes how programs start: don't load this output into a process environment "
            "without "
            "checking it\n");

  server.world().environment(dev).items.clear();
  // With no secrets, JSON still has to be a valid document, whereas dotenv is simply empty.
  EXPECT_EQ(run(with({"export", "--format", "json"}, kDev)).out, "{}\n");
  EXPECT_EQ(run(with({"export"}, kDev)).out, "");
}

TEST_F(Export, UnknownFormatFetchesNothing) {
  // Format names are matched exactly, so "JSON" is as unknown as "yaml".
  for (const std::string format : {"JSON", "yaml", "env"}) {
    server.clearRequests();
    const Outcome o = run(with({"export", "--format", format}, kDev));
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "brindlekeep: --format must be dotenv, json, shell or powershell\n");
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(Export, UnderAToken) {
  const Outcome o = run({"export", "--format", "shell"}, "", tokenVars({dev}));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("export PLAIN='abc'\n"), std::string::npos);
}

// --output replaces the file in one step with a private one; what went where is said on stderr.
TEST_F(Export, OutputGoesToAPrivateFile) {
  const std::string file = work + "/.env";
  // The file already exists and is readable by others. If the export only wrote into it, the old
  // mode would remain and expectPrivateFile would fail.
  testsupport::writeFile(file, "OLD=1\n", 0644);
  const Outcome o = run(with({"export", "--output", ".env"}, kDev));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "brindlekeep: skipped PATH: it changes how programs start, pass --allow-dangerous to include it\n"
            "brindlekeep: skipped my-var: it is not a valid variable name\n"
            "brindlekeep: wrote 6 secrets to .env\n");
  // The file has to hold exactly what the same command prints to standard output.
  EXPECT_EQ(slurp(file), run(with({"export"}, kDev)).out);
  e2e::expectPrivateFile(file);
  // Nothing else may remain in the directory, such as a temporary file used for the replacement.
  EXPECT_EQ(testsupport::listDir(work), std::vector<std::string>{".env"});

  const Outcome json = run(with({"export", "--format", "json", "--output", root / "secrets.json"}, kDev));
  EXPECT_EQ(json.code, 0) << json.err;
  // JSON leaves nothing out, so the count is 8 where dotenv reported 6. The warning about PATH
  // comes before this line, hence ends_with.
  EXPECT_TRUE(json.err.ends_with("brindlekeep: wrote 8 secrets to " + root / "secrets.json\n")) << json.err;
  EXPECT_EQ(slurp(root / "secrets.json"), run(with({"export", "--format", "json"}, kDev)).out);
}

// --quiet (-q) leaves out the notices of what was used and written (by export, inject, set and
// unset); the warnings about skipped secrets and the errors stay.
TEST_F(Export, QuietKeepsWarningsAndErrors) {
  const std::string skipped =
      "brindlekeep: skipped PATH: it changes how programs start, pass --allow-dangerous to include it\n"
      "brindlekeep: skipped my-var: it is not a valid variable name\n";
  for (const std::string quiet : {"-q", "--quiet"}) {
    SCOPED_TRACE(quiet);
    Outcome o = run(with({"export", quiet, "--output", ".env"}, kDev));
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, skipped);
    // The template names only PLAIN, and `inject` says nothing of the secrets it did not use, so
    // standard error is empty here while `export` still warns.
    o = run(with({"inject", "--output", "app.conf", quiet}, kDev), "a={{ PLAIN }}\n");
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(slurp(work + "/app.conf"), "a=abc\n");
    o = run(with({"export", quiet, "--output", "nodir/.env"}, kDev));
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.starts_with(skipped + "brindlekeep: could not write nodir/.env: ")) << o.err;
    // The first `set` adds, the second updates, and `unset` deletes, which covers all three
    // messages. It also removes the item again, so the second round of the loop starts from the
    // same state.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set", "QUIET", "one"}, {"set", "QUIET", "two"}, {"unset", "QUIET"}}) {
      o = run(with(with(args, {quiet}), kDev));
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_EQ(o.out, "") << args[0];
      EXPECT_EQ(o.err, "") << args[0];
    }
  }
  // `get` has no notices to leave out, so the flag is refused and not ignored. The message gives
  // its long form although -q was typed.
  EXPECT_EQ(run({"get", "PLAIN", "-q"}).err,
            "brindlekeep: get does not take --quiet (it reads --project, --env, --fallback, "
            "--fallback-max-age, --offline): run "
            "`brindlekeep get --help`\n");
}

// A file that cannot be read or written is named as the user typed it, with the cause: never a
// temporary file beside it, nor the system call that failed.
TEST_F(Export, FileErrorsNameTheUsersPath) {
  const struct {
    std::vector<std::string> args;
    std::string err;  // then the system's reason, in Windows' own words under wine
  } cases[] = {
      {{"export", "--output", "nodir/.env"}, "brindlekeep: could not write nodir/.env: "},
      {{"inject", "--input", "nope.tpl"}, "brindlekeep: could not read the template: nope.tpl: "},
      {{"inject", "--input", "nodir/nope.tpl", "--output", "out.conf"},
       "brindlekeep: could not read the template: nodir/nope.tpl: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome o = run(with(c.args, kDev), "{{ PLAIN }}\n");
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    // `export` prints its warnings about skipped secrets first, so the error is looked for from
    // the end.
    const size_t line = o.err.rfind("brindlekeep: ");
    ASSERT_NE(line, std::string::npos) << o.err;
    // Under wine the reason is copied from the output itself, which leaves only the part before it
    // to be compared. Elsewhere the whole line has to match.
    EXPECT_EQ(o.err.substr(line),
              c.err + (e2e::underWine() ? o.err.substr(line + c.err.size()) : "no such file or directory\n"));
    EXPECT_EQ(o.err.find(".tmp"), std::string::npos) << o.err;
  }
  // The third case fails on its input, and its output file must not have been created by then.
  EXPECT_FALSE(testsupport::exists(work + "/out.conf"));
}

TEST_F(Export, OutputNeverGoesThroughALink) {
  BK_NOT_UNDER_WINE(kUnixLinks);
  testsupport::writeFile(root / "shared.env", "keep me\n", 0644);
  // The link sits where the output should go and points at a file outside the directory. Writing
  // through it would change that file, which is not the one the user named.
  ASSERT_EQ(::symlink((root / "shared.env").c_str(), (work + "/.env").c_str()), 0);
  const Outcome o = run(with({"export", "--format", "shell", "--output", ".env"}, kDev));
  EXPECT_EQ(o.code, 1);
  // The secrets must not go to standard output instead when the file is refused.
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(
      o.err,
      "brindlekeep: skipped PATH: it changes how programs start, pass --allow-dangerous to include it\n"
      "brindlekeep: skipped my-var: it is not a valid variable name\n"
      "brindlekeep: could not write .env: .env is not a regular file: output goes only to regular files, "
      "never through links\n");
  EXPECT_EQ(slurp(root / "shared.env"), "keep me\n");
  // The link is still there, so it was neither followed nor replaced.
  EXPECT_EQ(testsupport::listDir(work), std::vector<std::string>{".env"});
}

// Adds a value of two lines to the items of Commands. Its final newline shows whether a value is
// inserted without trimming.
class Inject : public Commands {
 protected:
  void SetUp() override {
    Commands::SetUp();
    server.world().addItem(dev, "MULTI", "a\nb\n");
  }
};

TEST_F(Inject, FillsATemplateFromStandardInput) {
  // The template mixes braces with and without spaces, CR LF and LF line ends, and {{ "{{" }} for
  // literal braces. It has no final newline, so the one that ends the output comes from MULTI. The
  // value's second line is not indented to fit the template.
  const std::string tmpl =
      "url: {{DATABASE_URL}}\r\nkey: \"{{ API_KEY }}\" # {{ \"{{\" }} API_KEY }}\r\nblock: |\n  {{ MULTI }}";
  const Outcome o = run(with({"inject"}, kDev), tmpl);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "url: postgres://localhost/dev\r\nkey: \"dev-key\" # {{ API_KEY }}\r\nblock: |\n  a\nb\n");
  EXPECT_EQ(o.err, "");

  const Outcome token = run({"inject"}, "{{ API_KEY }}", tokenVars({dev}));
  EXPECT_EQ(token.code, 0) << token.err;
  EXPECT_EQ(token.out, "dev-key");

  // "-" names standard input and output, for inject and export alike; no file called "-" appears.
  const Outcome dashes = run(with({"inject", "--input", "-", "--output", "-"}, kDev), "k={{ API_KEY }}");
  EXPECT_EQ(dashes.code, 0) << dashes.err;
  EXPECT_EQ(dashes.out, "k=dev-key");
  const Outcome exported = run(with({"export", "--format", "json", "--output", "-"}, kDev));
  EXPECT_EQ(exported.code, 0) << exported.err;
  EXPECT_EQ(exported.out, run(with({"export", "--format", "json"}, kDev)).out);
  EXPECT_FALSE(testsupport::exists(work + "/-"));
}

// A pipe (`--input <(command)`) is read like a file, under the same 1 MiB limit.
TEST_F(Inject, ReadsATemplateFromAPipe) {
  BK_NOT_UNDER_WINE("what bash's <(...) names is a Linux pipe");
  // bash runs the producer and puts the path of a pipe in place of <(...). The binary's path is
  // passed as $0, so it needs no quoting inside the script.
  const auto through = [&](const std::string& producer) {
    return e2e::runProgram(
        "/bin/bash",
        {"-c", "\"$0\" inject --project web-app --env development --input <(" + producer + ")",
         e2e::binaryPath()},
        env, "", work);
  };
  const Outcome o = through("printf 'k={{ API_KEY }}'");
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "k=dev-key");
  // 1048577 bytes is 1 MiB and one byte, the smallest size that is too large. tr turns the zero
  // bytes into letters, so only the size can be the reason for the refusal.
  const Outcome large = through("head -c 1048577 /dev/zero | tr '\\0' x");
  EXPECT_EQ(large.code, 1);
  EXPECT_EQ(
      large.err,
      "brindlekeep: could not read the template: it is larger than 1 MiB, the most a template may hold\n");
  EXPECT_EQ(large.out, "");
}

TEST_F(Inject, FromAFileIntoAPrivateFile) {
  testsupport::writeFile(work + "/app.conf.in", "key={{ API_KEY }}\nkey again={{API_KEY}}\n", 0644);
  testsupport::writeFile(work + "/app.conf", "old\n", 0644);
  const Outcome o = run(with({"inject", "--input", "app.conf.in", "--output", "app.conf"}, kDev));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
  // The count is of insertions and not of different secrets: API_KEY appears twice in the
  // template, which gives 2.
  EXPECT_EQ(o.err, "brindlekeep: wrote 2 secrets to app.conf\n");
  EXPECT_EQ(slurp(work + "/app.conf"), "key=dev-key\nkey again=dev-key\n");
  e2e::expectPrivateFile(work + "/app.conf");
  EXPECT_EQ(testsupport::listDir(work), (std::vector<std::string>{"app.conf", "app.conf.in"}));
}

// A template saved as UTF-16 is filled and written back in the same encoding, to a file or to
// standard output; one that is not valid UTF-16 fails before anything is fetched.
TEST_F(Inject, KeepsTheEncodingOfAUtf16Template) {
  using testsupport::ByteOrder;
  // The second character lies outside the first 65536 code points, so UTF-16 needs a surrogate
  // pair for it. It tests the way from a stored UTF-8 value into the template's encoding.
  server.world().addItem(dev, "ACCENTED", "h\u00e9llo \U0001F511");
  for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
    testsupport::writeFile(work + "/u16.tmpl",
                           testsupport::utf16File(u"key={{ API_KEY }}\r\n\u00e9={{ ACCENTED }}\r\n", order),
                           0644);
    const std::string filled =
        testsupport::utf16File(u"key=dev-key\r\n\u00e9=h\u00e9llo \U0001F511\r\n", order);
    const Outcome toFile = run(with({"inject", "--input", "u16.tmpl", "--output", "app.conf"}, kDev));
    EXPECT_EQ(toFile.code, 0) << toFile.err;
    EXPECT_EQ(slurp(work + "/app.conf"), filled);
    const Outcome toOut = run(with({"inject", "--input", "u16.tmpl"}, kDev));
    EXPECT_EQ(toOut.code, 0) << toOut.err;
    EXPECT_EQ(toOut.out, filled);
  }

  server.clearRequests();
  const std::string good = testsupport::utf16File(u"k={{ API_KEY }}", ByteOrder::kLittleEndian);
  // One extra byte makes the first file's length odd. In the second, the byte order mark takes
  // bytes 0 and 1, "k" 2 and 3 and "=" 4 and 5, so the lone surrogate starts at byte 6.
  const struct {
    std::string bytes, err;
  } cases[] = {
      {good + "x", "brindlekeep: u16.tmpl: it is UTF-16 but has an odd number of bytes\n"},
      {testsupport::utf16File(u"k=\xD800", ByteOrder::kBigEndian),
       "brindlekeep: u16.tmpl: it is UTF-16 but has half a surrogate pair at byte 6\n"},
  };
  for (const auto& c : cases) {
    testsupport::writeFile(work + "/u16.tmpl", c.bytes, 0644);
    const Outcome o = run(with({"inject", "--input", "u16.tmpl", "--output", "app.conf"}, kDev));
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
  // The log was cleared before the first bad file, so this one check covers both of them.
  EXPECT_TRUE(server.requests().empty());
}

// Nothing is written when the template is wrong, and a broken template is found before any request.
TEST_F(Inject, FailuresWriteNothing) {
  testsupport::writeFile(work + "/app.conf", "old\n", 0644);
  const Outcome missing =
      run(with({"inject", "--output", "app.conf"}, kDev), "a={{ API_KEY }}\nb={{ NOPE }}\n");
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "brindlekeep: standard input: line 2: no secret named \"NOPE\" in this environment\n");
  EXPECT_EQ(slurp(work + "/app.conf"), "old\n");

  server.clearRequests();
  testsupport::writeFile(work + "/bad.in", "ok\n\nx={{ API_KEY\n", 0644);
  const Outcome broken = run(with({"inject", "--input", "bad.in"}, kDev));
  EXPECT_EQ(broken.code, 1);
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(
      broken.err,
      "brindlekeep: bad.in: line 3: {{ is not closed on its line: write {{ \"{{\" }} for a literal {{\n");
  EXPECT_TRUE(server.requests().empty());

  const Outcome positional = run(with({"inject", "bad.in"}, kDev));
  EXPECT_EQ(positional.code, 1);
  EXPECT_EQ(positional.err,
            "brindlekeep: usage: brindlekeep inject [--project P --env E] [--input FILE] [--output FILE]\n");
  // The log has not been cleared since before the broken template, so it shows that neither that
  // command nor this one sent a request.
  EXPECT_TRUE(server.requests().empty());

  // The checks on links come last so that the ones above also run under wine.
  BK_NOT_UNDER_WINE(kUnixLinks);
  ASSERT_EQ(::symlink("bad.in", (work + "/link.in").c_str()), 0);
  const Outcome link = run(with({"inject", "--input", "link.in"}, kDev));
  EXPECT_EQ(link.code, 1);
  EXPECT_EQ(link.err, "brindlekeep: could not read the template: link.in is not a regular file\n");
  EXPECT_EQ(testsupport::listDir(work), (std::vector<std::string>{"app.conf", "bad.in", "link.in"}));
}

// The child's environment, read back NUL-separated.
std::vector<std::string> entries(const std::string& block) {
  std::vector<std::string> out;
  std::stringstream s(block);
  // Each entry ends in a NUL, so the last one leaves no empty string behind: "A=1\0B=2\0" gives
  // two entries.
  for (std::string e; std::getline(s, e, '\0');) out.push_back(e);
  return out;
}

TEST_F(Commands, RunInjectsAndGuardsTheEnvironment) {
  BK_NOT_UNDER_WINE(kLinuxChildren);
  devserver::World& w = server.world();
  // Path is dangerous although its case differs from PATH, and api_key meets API_KEY in the same
  // way. The third value needs the length 3 because the constructor would otherwise stop at the
  // zero byte.
  w.addItem(dev, "Path", "/evil");
  w.addItem(dev, "api_key", "lower");
  w.addItem(dev, "NUL", std::string("a\0b", 3));
  const std::string out = root / "child-env";
  // $$ is the shell's own process id and $0 is the argument after the script, here `out`. /proc
  // shows the environment the shell was started with. cat is named by its full path so that the
  // script does not depend on PATH, which the second run takes away.
  const Outcome o =
      run(with({"run"}, with(kDev, {"--", "sh", "-c", "/bin/cat /proc/$$/environ > \"$0\"", out})), "",
          {{"BRINDLEKEEP_CF_ACCESS_CLIENT_ID", "id"},
           {"BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET", "s"},
           {"brindlekeep_token", "lower"},
           {"API_KEY", "inherited"},
           {"KEEP", "1"}});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
  // Development holds five items, and two are skipped. The 3 that are counted include both API_KEY
  // and api_key, although they end up as one variable in the child.
  EXPECT_EQ(o.err,
            "brindlekeep: skipped NUL: its value contains a NUL byte\n"
            "brindlekeep: skipped Path: it changes how programs start, pass --allow-dangerous to inject it\n"
            "brindlekeep: unsealed 3 variables from Web App / development on this machine\n");
  // Sorted, inherited first in the order given, the credentials gone; API_KEY's name and api_key's value.
  EXPECT_EQ(entries(slurp(out)),
            (std::vector<std::string>{"BRINDLEKEEP_CONFIG_DIR=" + config, "BRINDLEKEEP_NO_UPDATE_CHECK=1",
                                      "HOME=" + home, "KEEP=1", "PATH=/usr/bin:/bin", "API_KEY=lower",
                                      "DATABASE_URL=postgres://localhost/dev"}));

  const Outcome allowed =
      run(with({"run", "--allow-dangerous"},
               with(kDev, {"--", "sh", "-c", "/bin/cat /proc/$$/environ > \"$0\"", out})));
  EXPECT_EQ(allowed.code, 0) << allowed.err;
  // This local `env` hides the fixture's member of the same name, which holds the variables given
  // to the binary.
  const std::vector<std::string> env = entries(slurp(out));
  ASSERT_FALSE(env.empty());
  // The allowed Path takes the place of the inherited PATH, and the count below shows that the
  // child does not get both spellings.
  EXPECT_EQ(env.back(), "Path=/evil");
  EXPECT_EQ(
      std::count_if(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("PATH="); }), 0);
}

TEST_F(Commands, RunUnderATokenNeverPassesTheToken) {
  BK_NOT_UNDER_WINE(kLinuxChildren);
  const std::string out = root / "child-env";
  std::map<std::string, std::string> vars = tokenVars({dev});
  vars["BRINDLEKEEP_CF_ACCESS_CLIENT_ID"] = "access-id";
  vars["BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET"] = "access-secret";
  // A stored secret of that name is dangerous (it would redirect a nested brindlekeep); allowed, it
  // is the user's own value and never the token in use.
  server.world().addItem(dev, "BRINDLEKEEP_TOKEN", "a stored value");
  const Outcome o = run(
      {"run", "--allow-dangerous", "--", "sh", "-c", "/bin/cat /proc/$$/environ > \"$0\"", out}, "", vars);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "brindlekeep: unsealed 3 variables from Web App / development on this machine\n");
  const std::vector<std::string> env = entries(slurp(out));
  // The values are searched for in whole entries, so a credential passed on under another name
  // would be found too.
  for (const std::string& e : env) {
    EXPECT_EQ(e.find(vars["BRINDLEKEEP_TOKEN"]), std::string::npos);
    EXPECT_EQ(e.find("access-secret"), std::string::npos);
    EXPECT_EQ(e.find("access-id"), std::string::npos);
  }
  ASSERT_FALSE(env.empty());
  // Injected variables are in name order, so DATABASE_URL comes last, after API_KEY and
  // BRINDLEKEEP_TOKEN.
  EXPECT_EQ(env.back(), "DATABASE_URL=postgres://localhost/dev");
  EXPECT_NE(std::find(env.begin(), env.end(), "BRINDLEKEEP_TOKEN=a stored value"), env.end());
}

// The child gets the standard streams and whatever this program itself inherited, but none of
// the descriptors it opened (the connection to the server among them).
TEST_F(Commands, RunPassesNoDescriptorOfItsOwn) {
  BK_NOT_UNDER_WINE("descriptors are a POSIX notion; a Windows child inherits only the standard handles");
  std::set<int> expected = {0, 1, 2};
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = fcntl(fd, F_GETFD);
    // The binary inherits from this process each descriptor that is not marked close-on-exec, so
    // those may reach the child as well. The check on flags skips a descriptor that is no longer
    // open.
    if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) expected.insert(fd);
  }
  // $$ is the shell, so the listing shows the shell's descriptors and not the one `ls` opens to
  // read the directory.
  const Outcome o = run(with({"run"}, with(kDev, {"--", "sh", "-c", "ls /proc/$$/fd"})));
  ASSERT_EQ(o.code, 0) << o.err;
  std::set<int> got;
  std::istringstream lines(o.out);
  // The numbers go into a set because `ls` sorts names as text, which would put 10 before 2.
  for (std::string line; std::getline(lines, line);) got.insert(std::stoi(line));
  EXPECT_EQ(got, expected) << o.out;
}

TEST_F(Commands, RunPassesTheExitStatusBackSilently) {
  BK_NOT_UNDER_WINE(kLinuxChildren);
  for (int code : {0, 1, 3}) {
    // An argument in front of the flags is ignored as long as the command itself follows "--".
    const Outcome o = run(with({"run", "ignored-positional"},
                               with(kDev, {"--", "sh", "-c", "echo out; exit " + std::to_string(code)})));
    EXPECT_EQ(o.code, code);
    EXPECT_EQ(o.out, "out\n");
    // The same single line is expected for each status, so a child that fails adds no error
    // message from brindlekeep.
    EXPECT_EQ(o.err, "brindlekeep: unsealed 2 variables from Web App / development on this machine\n");
  }
  const Outcome usage = run(with({"run"}, kDev));
  EXPECT_EQ(usage.code, 1);
  EXPECT_EQ(
      usage.err,
      "brindlekeep: usage: brindlekeep run [--project P --env E] [--allow-dangerous] -- COMMAND [ARGS...]\n");
  // Without "--" it is unclear which flags belong to the program. The suggestion puts the
  // separator before `sh` and leaves all that followed it as typed.
  const Outcome unseparated = run(with({"run", "sh"}, kDev));
  EXPECT_EQ(unseparated.code, 1);
  EXPECT_EQ(
      unseparated.err,
      "brindlekeep: put -- before the program: brindlekeep run -- sh --project web-app --env development\n");
}

// A child that never started leaves with the shells' statuses: 127 not found, 126 not executable.
TEST_F(Commands, RunThatCannotStartLeavesWith127Or126) {
  BK_NOT_UNDER_WINE(kLinuxChildren);
  testsupport::writeFile(work + "/not-executable", "#!/bin/sh\nexit 0\n");
  const struct {
    std::string program;
    int code;
    std::string reason;
  } cases[] = {
      {"brindlekeep-no-such-program", 127, "no such file or directory"},
      {"./no-such-program", 127, "no such file or directory"},
      {"./not-executable", 126, "permission denied"},
      {work, 126, "permission denied"},  // a directory
  };
  for (const auto& c : cases) {
    const Outcome o = run(with({"run"}, with(kDev, {"--", c.program})));
    EXPECT_EQ(o.code, c.code) << c.program;
    EXPECT_EQ(o.out, "");
    // The notice comes before the error because the secrets are fetched and opened before the
    // program is looked up.
    EXPECT_EQ(o.err,
              "brindlekeep: unsealed 2 variables from Web App / development on this machine\n"
              "brindlekeep: can't start \"" +
                  c.program + "\": " + c.reason + "\n");
  }
}

TEST_F(Commands, RunForwardsAnInterruptAndOutlivesIt) {
  BK_NOT_UNDER_WINE(kLinuxChildren);
  const std::string ready = root / "ready";
  // start is used because the signal has to be sent while the command is running. The child
  // creates `ready` only after its trap is set, so an interrupt sent once the file exists cannot
  // arrive too early.
  const pid_t pid =
      start(with({"run"}, with(kDev, {"--", "sh", "-c",
                                      "trap 'echo interrupted; exit 5' INT; : > \"$0\"; "
                                      "i=0; while [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done",
                                      ready})));
  // Waits at most 500 times 10 ms, about 5 seconds. The child's own loop lasts at least 200 times
  // 0.05 seconds, about 10, so it is still running when the signal is sent.
  for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(ready));
  kill(pid, SIGINT);  // to brindlekeep alone, as a terminal would also send it
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 5 comes from the child's trap, so the interrupt was forwarded and brindlekeep stayed to
  // collect the result. Had the child not received it, the loop would have run out and the status
  // would be 0.
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_EQ(slurp(root / "stdout"), "interrupted\n");
}

}  // namespace
}  // namespace bk
