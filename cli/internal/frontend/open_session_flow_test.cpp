// Opening a signed-in session from the saved credentials: every refusal with its message, the
// normalized server, and whoami answered without the network.
#include "session/open_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "buildinfo/version.h"
#include "config/credentials.h"
#include "frontend/dispatch.h"
#include "frontend/whoami.h"
#include "testing/accounts.h"

namespace bk::frontend {
namespace {

using testsupport::ConfigDir;
using testsupport::messageOf;
using testsupport::User;

// Expected when a saved server, user ID or key text has the wrong form. Well-formed keys that
// don't fit the account get another message, in PrivateKeys.
const char kDamaged[] = "your saved credentials are damaged: run `brindlekeep login` again";

// googletest builds a new fixture for each test, so each one starts with nothing saved; a test
// that needs a signed-in state calls saveCredentials before openSession.
class OpenSessionTest : public ::testing::Test {
 protected:
  ConfigDir config;
  User me{"11111111-1111-4111-8111-111111111111", "me@example.test", "Me Myself"};
};

// Checks the error's identity, not its text: callers can tell this state from damaged credentials
// by kNotSignedIn.
TEST_F(OpenSessionTest, NotSignedInIsPassedOn) {
  Result<session::Session> s = session::openSession();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is(config::kNotSignedIn));
}

TEST_F(OpenSessionTest, OpensOfflineWithTheNormalizedServer) {
  // Nothing listens on this port: opening and whoami make no request.
  config::Credentials creds = me.credentials("HTTPS://Vault.Example.TEST:8443/");
  ASSERT_TRUE(config::saveCredentials(creds));
  // Taken before opening, so the comparison at the end would show a rewrite of the file by
  // openSession or whoami.
  const std::string saved = testsupport::readFile(config.dir / "credentials.json");

  Result<session::Session> s = session::openSession();
  ASSERT_TRUE(s) << s.error().message();
  // Scheme and host are lowercased and the closing slash dropped, while the port stays. The
  // session's credentials and its client must hold the same form.
  EXPECT_EQ(s->Creds.Server, "https://vault.example.test:8443");
  EXPECT_EQ(s->Client->BaseURL, "https://vault.example.test:8443");
  EXPECT_EQ(s->Client->Token, creds.Token);
  EXPECT_EQ(s->Client->Agent, "brindlekeep-cli/" + buildinfo::version());
  ASSERT_TRUE(s->Vault);
  EXPECT_EQ(s->Vault->UserID, me.id);
  EXPECT_FALSE(s->pins);
  EXPECT_FALSE(s->machine);
  EXPECT_TRUE(s->Unreadable.empty());

  std::ostringstream out;
  ASSERT_TRUE(whoami(*s, cmdline::Args{}, out));
  EXPECT_EQ(out.str(), "me@example.test (Me Myself) on https://vault.example.test:8443\n");
  // The normalized URL lives in memory only.
  EXPECT_EQ(testsupport::readFile(config.dir / "credentials.json"), saved);
  // Neither opening nor whoami may create pins.
  EXPECT_EQ(config.pinsBytes(), "<absent>");
}

// The email comes from the saved credentials, so whoami has to clean it before printing: the
// escape byte turns into `?` and the rest, `[2J`, stays as plain text. An empty name prints as
// `(no name set)`.
TEST_F(OpenSessionTest, WhoamiWithoutANameAndWithUnsafeText) {
  User odd{me.id, "me@example.test\x1b[2J", ""};
  ASSERT_TRUE(config::saveCredentials(odd.credentials("https://vault.example.test")));
  Result<session::Session> s = session::openSession();
  ASSERT_TRUE(s) << s.error().message();
  std::ostringstream out;
  ASSERT_TRUE(whoami(*s, cmdline::Args{}, out));
  EXPECT_EQ(out.str(), "me@example.test?[2J (no name set) on https://vault.example.test\n");
}

TEST_F(OpenSessionTest, SavedServerAndUserID) {
  // Plain http passes with `insecure` set or, without it, for localhost and 127.0.0.1. A path,
  // another scheme or an empty server counts as damage, and so does a user ID outside the
  // 36-character hyphenated form: braces, missing hyphens or a `g` among the hex digits.
  struct Case {
    std::string server;
    bool insecure;
    std::string userID;
    std::string want;  // "ok" or the refusal
  } cases[] = {
      {"http://vault.example.test", false, me.id,
       "you're signed in to http://vault.example.test over plain http://: run `brindlekeep login --insecure "
       "--server http://vault.example.test` again if you trust that network"},
      {"http://vault.example.test", true, me.id, "ok"},
      {"http://localhost:8080", false, me.id, "ok"},
      {"http://127.0.0.1", false, me.id, "ok"},
      {"https://vault.example.test/api", false, me.id, kDamaged},
      {"ftp://vault.example.test", false, me.id, kDamaged},
      {"", false, me.id, kDamaged},
      {"https://vault.example.test", false, "{" + me.id + "}", kDamaged},
      {"https://vault.example.test", false, "11111111111141118111111111111111", kDamaged},
      {"https://vault.example.test", false, "", kDamaged},
      {"https://vault.example.test", false, "11111111-1111-4111-8111-11111111111g", kDamaged},
  };
  for (const Case& c : cases) {
    config::Credentials creds = me.credentials(c.server);
    // Both fields are overwritten after credentials() has filled in a matching set, so only the
    // row's values can cause a refusal.
    creds.Insecure = c.insecure;
    creds.UserID = c.userID;
    ASSERT_TRUE(config::saveCredentials(creds));
    EXPECT_EQ(messageOf(session::openSession()), c.want) << c.server << " " << c.userID;
  }
}

// The variable doesn't pick the server: once normalized it has to equal the saved one, or opening
// fails. Capitals and a closing slash make no difference, an empty value is ignored, and a path or
// plain http is a mismatch.
TEST_F(OpenSessionTest, ServerVariableCanOnlyRefuse) {
  ASSERT_TRUE(config::saveCredentials(me.credentials("https://vault.example.test")));
  struct Case {
    std::string value;
    std::string want;
  } cases[] = {
      {"", "ok"},
      {"https://vault.example.test", "ok"},
      {"HTTPS://VAULT.example.test/", "ok"},
      {"https://vault.example.test/api",
       "BRINDLEKEEP_SERVER is https://vault.example.test/api but you're signed in to "
       "https://vault.example.test: "
       "run `brindlekeep login` again"},
      {"http://vault.example.test",
       "BRINDLEKEEP_SERVER is http://vault.example.test but you're signed in to https://vault.example.test: "
       "run "
       "`brindlekeep login` again"},
      {"https://other.example.test",
       "BRINDLEKEEP_SERVER is https://other.example.test but you're signed in to https://vault.example.test: "
       "run "
       "`brindlekeep login` again"},
  };
  for (const Case& c : cases) {
    testsupport::ScopedEnv server("BRINDLEKEEP_SERVER", c.value);
    Result<session::Session> s = session::openSession();
    EXPECT_EQ(messageOf(s), c.want) << c.value;
    if (s) {
      EXPECT_EQ(s->Client->BaseURL, "https://vault.example.test");
    }
  }
}

TEST_F(OpenSessionTest, PrivateKeys) {
  // Same ID and email as `me` but different keys, so a refusal can only come from the keys.
  const User stranger{me.id, me.email};
  const std::string mismatch = "your saved keys don't match your account: run `brindlekeep login` again";
  // Text that isn't strict base64, down to one extra `=`, is damage; text that decodes but doesn't
  // yield the account's keys is a mismatch. Swapping just the private keys or just the public
  // signing key is enough.
  struct Case {
    std::string name;
    std::function<void(config::Credentials&)> change;
    std::string want;
  } cases[] = {
      {"not base64", [](config::Credentials& c) { c.PrivateKeys = "not base64!"; }, kDamaged},
      {"stray padding", [](config::Credentials& c) { c.PrivateKeys += "="; }, kDamaged},
      {"another account's keys",
       [&](config::Credentials& c) { c.PrivateKeys = stranger.credentials("").PrivateKeys; }, mismatch},
      {"another account's public keys",
       [&](config::Credentials& c) { c.Keys.SigningPublicKey = stranger.identity.SigningPublicKey; },
       mismatch},
      {"not a key document", [](config::Credentials& c) { c.PrivateKeys = "e30="; }, mismatch},
  };
  for (const Case& c : cases) {
    // Built anew in each pass, so one row's change doesn't carry into the next.
    config::Credentials creds = me.credentials("https://vault.example.test");
    c.change(creds);
    ASSERT_TRUE(config::saveCredentials(creds));
    EXPECT_EQ(messageOf(session::openSession()), c.want) << c.name;
  }
}

}  // namespace
}  // namespace bk::frontend
