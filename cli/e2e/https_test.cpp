// The path real users take: HTTPS with certificate verification. The stand-in service serves TLS
// with a certificate from a throwaway certificate authority that the program trusts only because
// SSL_CERT_FILE names it.
#include <sstream>

#include "e2e/harness.h"
#include "selfupdate/command.h"
#include "testing/release_stand.h"
#include "testing/stand.h"

namespace bk::e2e {
namespace {

class Https : public BinaryTest {
 protected:
  // The transport is fixed at construction because the base SetUp reads it to decide how to start
  // the server.
  Https() : BinaryTest(Transport::kTls) {}

  void SetUp() override {
    // Must run first: it starts the server whose world is filled below.
    BinaryTest::SetUp();
    devserver::World& w = server.world();
    me = w.addUser("me@example.test", "Me");
    const devserver::OrgRef team = w.addOrganization("Acme Team", me);
    web = w.addProject("Web App", team);
    dev = w.addEnvironment(web, "development");
    w.Grant(dev, me, me);
    w.addItem(dev, "API_KEY", "dev-key");
  }

  devserver::UserRef me;
  devserver::ProjectRef web;
  devserver::EnvRef dev;
};

// Follows one user from login to reading secrets. The fixture does not call signIn, so the reads
// depend on the credentials that the login step saves, which is why that step uses ASSERT.
TEST_F(Https, SignInBrowseReadRunAndAMachineToken) {
  ASSERT_TRUE(server.URL().starts_with("https://127.0.0.1:"));
  // Has to be set before the login starts, since run blocks until the program ends and nobody
  // could approve the sign-in in the meantime.
  server.world().auto_approve_user = me.id;
  Outcome o = run({"login", "--server", server.URL(), "--no-browser"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.out.ends_with("Signed in as me@example.test. Keys saved to " + config +
                              "/credentials.json (readable only by you).\n"))
      << o.out;

  // The expected tables below are built from the ids the world assigned. The project was added as
  // "Web App", but the commands address it as web-app. In the last case no shell touches the
  // arguments on the way, so $API_KEY is expanded by the child sh and shows what that child
  // received; the notice goes to standard error, leaving standard output to the child alone.
  const std::string& projectID = server.world().project(web).id;
  const std::string& envID = server.world().environment(dev).id;
  const struct {
    std::vector<std::string> args;
    std::string out, err;
  } reads[] = {
      {{"whoami"}, "me@example.test (Me) on " + server.URL() + "\n", ""},
      {{"projects"},
       "PROJECT   WORKSPACE   ROLE    ID\n"
       "web-app   Acme Team   owner   " +
           projectID + "\n",
       ""},
      {{"envs", "--project", "web-app"},
       "ENVIRONMENT   SECRETS   ACCESS    ID\n"
       "development   1         granted   " +
           envID + "\n",
       ""},
      {{"get", "API_KEY", "--project", "web-app", "--env", "development"}, "dev-key\n", ""},
      {{"run", "--project", "web-app", "--env", "development", "--", "sh", "-c", "echo \"child: $API_KEY\""},
       "child: dev-key\n",
       "brindlekeep: unsealed 1 variables from Web App / development on this machine\n"},
  };
  for (const auto& r : reads) {
    o = run(r.args);
    EXPECT_EQ(o.code, 0) << r.args[0] << ": " << o.err;
    EXPECT_EQ(o.out, r.out) << r.args[0];
    EXPECT_EQ(o.err, r.err) << r.args[0];
  }

  // The token is issued for one project and one environment, and the command names neither, so
  // this read also checks that the token alone is enough to find the secret.
  const devserver::IssuedToken token = server.world().issueMachineToken(web, me, {dev}, "deploy");
  o = run({"get", "API_KEY"}, "", tokenEnv(token.text));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "dev-key\n");
  EXPECT_EQ(o.err, "");
}

// An authority the program does not trust and a certificate for another name each stop the
// first request, and the message names the server.
TEST_F(Https, UntrustedOrMisnamedCertificatesAreRefused) {
  // This second server has its own authority and a certificate valid only for elsewhere.test, yet
  // it is reached as 127.0.0.1. Its authority file serves two cases: as the wrong authority for
  // the fixture's server, and as the right one for this server, where only the name can fail.
  devserver::Server misnamed;
  ASSERT_TRUE(misnamed.startTls(0, {"elsewhere.test"}));
  testsupport::writeFile(root / "misnamed.pem", misnamed.caPEM());
  const std::string untrusted =
      "the server's certificate was not accepted: SSL certificate problem: unable to get local issuer "
      "certificate (to trust a private certificate authority, set SSL_CERT_FILE or SSL_CERT_DIR)\n";
  const struct {
    const char* what;
    std::string url;
    std::map<std::string, std::string> trust;
    std::string err;
  } cases[] = {
      {"system store only",
       server.URL(),
       {{"SSL_CERT_FILE", ""}},
       "brindlekeep: could not reach " + server.URL() + " (given with --server): " + untrusted},
      {"another authority",
       server.URL(),
       {{"SSL_CERT_FILE", root / "misnamed.pem"}},
       "brindlekeep: could not reach " + server.URL() + " (given with --server): " + untrusted},
      {"another name",
       misnamed.URL(),
       {{"SSL_CERT_FILE", root / "misnamed.pem"}},
       "brindlekeep: could not reach " + misnamed.URL() +
           " (given with --server): the server's certificate was not accepted: SSL: no alternative "
           "certificate subject name "
           "matches target host name '127.0.0.1'\n"},
  };
  for (const auto& c : cases) {
    // The trust map goes in as extra variables. The empty SSL_CERT_FILE of the first case removes
    // the fixture's setting, so the program falls back to its default store.
    Outcome o = run({"login", "--server", c.url, "--no-browser"}, "", c.trust);
    EXPECT_EQ(o.code, 1) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
    // A refused certificate must leave no credentials behind. Nothing in this test signs in, so a
    // file found here could only come from one of these logins.
    EXPECT_FALSE(testsupport::exists(config + "/credentials.json")) << c.what;
  }
  // The handshake fails before any HTTP is exchanged, so the server must not have recorded a
  // request.
  EXPECT_TRUE(misnamed.requests().empty());
}

// The built-in release server of the release-like test build speaks plain HTTP on a fixed port,
// so the download over HTTPS runs the `update` command itself against the TLS stand-in.
TEST(HttpsUpdate, DownloadsAndInstallsTheRelease) {
  // The stand supplies the setup the command runs with and the executable it replaces. The
  // expected output shows that the installed version starts out as 2026.1.1.1, so the published
  // 2026.1.1.2 counts as newer.
  testsupport::ReleaseStand stand(devserver::Transport::kTls);
  ASSERT_TRUE(stand.server.URL().starts_with("https://"));
  stand.publish("2026.1.1.2", "#!/bin/sh\necho new\n");
  std::ostringstream out;
  Status s = selfupdate::updateCommandWith(stand.setup, testsupport::argsOf({}), out);
  EXPECT_TRUE(s) << s.error().message();
  EXPECT_EQ(out.str(), "Updated brindlekeep from 2026.1.1.1 to 2026.1.1.2.\n");
  // The installed file must match the published bytes exactly; the success message alone would not
  // prove the replacement.
  EXPECT_EQ(testsupport::readFile(stand.exe), "#!/bin/sh\necho new\n");

  // Without the authority the same release is not even looked at.
  testsupport::ReleaseStand untrusting(devserver::Transport::kTls);
  // Publishes the same release as before, so that the missing authority is the only difference
  // between the two updates.
  untrusting.publish("2026.1.1.2", "#!/bin/sh\necho new\n");
  untrusting.trust.reset();
  s = selfupdate::updateCommandWith(untrusting.setup, testsupport::argsOf({}), out);
  ASSERT_FALSE(s);
  // Only the start of the message is compared, up to the refused certificate; the detail after it
  // is left open.
  EXPECT_TRUE(s.error().message().starts_with("could not check for updates: could not reach " +
                                              untrusting.server.URL() +
                                              ": the server's certificate was not accepted"))
      << s.error().message();
  // Checked after the failed update, to show that the refusal came before anything was changed.
  EXPECT_TRUE(untrusting.untouched());
}

}  // namespace
}  // namespace bk::e2e
