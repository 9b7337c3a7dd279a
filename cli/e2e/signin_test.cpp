// Signing a device in and out through the built binary.
#include <filesystem>
#include <thread>

#include "devserver/forge/forge.h"
#include "e2e/harness.h"
#include "encoding/base64.h"
#include "vault/device.h"

namespace bk::e2e {
namespace {

using devserver::Request;
using devserver::respond;

class SignIn : public BinaryTest {
 protected:
  void SetUp() override {
    BinaryTest::SetUp();
    me = server.world().addUser("me@example.test", "Me");
    other = server.world().addUser("other@example.test", "Other");
  }

  // The one sign-in request the service has seen.
  const devserver::LoginRequest& onlyLogin() {
    // ASSERT_ cannot be used in a function that returns a value, so a wrong count is recorded and
    // the test goes on. The next line needs at least one login.
    EXPECT_EQ(server.world().logins.size(), 1u);
    return server.world().logins.begin()->second;
  }

  // The link of the request `login` made.
  std::string link() {
    // The service holds the key in standard base64, but the link needs the URL-safe form without
    // padding: the bytes FB FF are "+/8=" in the first and "-_8" in the second. The key follows
    // the #, a part that browsers do not send to the server.
    const devserver::LoginRequest& login = onlyLogin();
    const auto key = encoding::decodeBase64(login.public_key, encoding::Base64::kStandard);
    // An unreadable key yields a text that cannot match, so the comparison fails with a readable
    // message.
    if (!key) return "no device key";
    return server.URL() + "/cli?request=" + login.id +
           "#k=" + encoding::encodeBase64(*key, encoding::Base64::kUrlSafeUnpadded);
  }

  // What `login` prints before it waits, for the request it made.
  std::string screen(const std::string& waiting) {
    // The code is worked out from the key the service received, so a match shows that the program
    // displayed the code of the key it really sent.
    const auto key = encoding::decodeBase64(onlyLogin().public_key, encoding::Base64::kStandard);
    if (!key) return "no device key";
    return "Open this link to sign in:\n\n  " + link() + "\n\nCheck that the browser shows the code  " +
           vault::deviceCode(*key) + "\n\n" + waiting;
  }

  // The raw text, so comparing two readings also catches a rewrite that keeps the same meaning.
  std::string credentialsFile() const { return testsupport::readFile(config + "/credentials.json"); }

  devserver::UserRef me, other;
};

// The steps build on each other: whoami needs the login's credentials, and the later commands need
// the logout to have removed them.
TEST_F(SignIn, LoginWhoamiLogout) {
  server.world().auto_approve_user = me.id;
  // The address is given with a trailing slash, yet whoami below prints it without one.
  Outcome o = run({"login", "--server", server.URL() + "/", "--no-browser"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, screen("Waiting for approval\u2026\n") + "Signed in as me@example.test. Keys saved to " +
                       shownPath(config + "/credentials.json") + " (readable only by you).\n");
  e2e::expectPrivateFile(config + "/credentials.json");
  // Copied now so that the check after logout can ask for the same session: it must be gone from
  // the service as well as from the device.
  const std::string sessionToken = onlyLogin().session_token;
  EXPECT_TRUE(server.world().sessions.count(sessionToken) == 1);

  o = run({"whoami"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "me@example.test (Me) on " + server.URL() + "\n");
  EXPECT_EQ(o.err, "");

  // Forgets the earlier traffic, so the count below covers the logout alone.
  server.clearRequests();
  o = run({"logout"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "Signed out. Your keys were removed from this device.\n");
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/api/auth/logout");
  EXPECT_TRUE(server.world().sessions.count(sessionToken) == 0);
  // Once more: there is nobody left to sign out.
  o = run({"logout"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "Nobody was signed in on this device.\n");
  EXPECT_EQ(o.err, "");
  EXPECT_FALSE(testsupport::exists(config + "/credentials.json"));

  // With nobody signed in whoami fails with 1, whereas the repeated logout above succeeded with 0.
  o = run({"whoami"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "brindlekeep: not signed in: run `brindlekeep login` first\n");
}

TEST_F(SignIn, TheBrowserIsGivenTheLink) {
  // A stand-in browser that writes down what it was given and what it inherited: named by BROWSER
  // here; under wine the link goes from rundll32 through wine's browser launcher to xdg-open on
  // the search path.
  const std::string browser = root / "browser/xdg-open", seen = root / "browser-saw";
  const std::string inherited = root / "browser-fds";
  std::filesystem::create_directories(root / "browser");
  // The descriptors are listed before the arguments are written, and `seen` gets its name by a
  // rename. Once `seen` exists, both files are therefore complete. printf puts each argument on
  // its own line, so a link that arrived in pieces would not match.
  testsupport::writeFile(browser,
                         "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > " + inherited +
                             "\nprintf '%s\\n' \"$@\" > " + seen + ".tmp && mv " + seen + ".tmp " + seen +
                             "\n",
                         0755);
  const std::map<std::string, std::string> opener =
      underWine() ? std::map<std::string, std::string>{{"PATH", root / "browser:/usr/bin:/bin"}}
                  : std::map<std::string, std::string>{{"BROWSER", browser}};
  server.world().auto_approve_user = me.id;
  const Outcome o = run({"login", "--server", server.URL()}, "", opener);
  EXPECT_EQ(o.code, 0) << o.err;
  // The opener is not waited for.
  for (int i = 0; i < 3000 && !testsupport::exists(seen); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testsupport::readFile(seen), link() + "\n");
  // Nothing but its standard streams: not the connection to the server, open while it started.
  if (!underWine()) {
    // On Linux the link of a socket descriptor reads "socket:[number]", so that prefix would give
    // away an inherited connection.
    EXPECT_EQ(testsupport::readFile(inherited).find("socket:"), std::string::npos)
        << testsupport::readFile(inherited);
  }
}

TEST_F(SignIn, ApprovalWhileWaitingAndFromTheEnvironment) {
  // The approval comes from the browser while the program polls.
  std::thread approver([this] {
    // Tries for at least ten seconds, 2000 times 5 ms, then gives up, so the thread ends even if
    // no login ever arrives.
    for (int i = 0; i < 2000; ++i) {
      const bool ready = server.Edit([&](devserver::World& w) {
        // The emptiness check comes first because begin() may be read only when there is a login.
        // The result travels back through Edit and ends the loop on success.
        return !w.logins.empty() && w.approveLogin(w.logins.begin()->first, me).ok();
      });
      if (ready) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // No --server here: the address comes from the environment variable alone.
  Outcome o = run({"login", "--no-browser"}, "", {{"BRINDLEKEEP_SERVER", server.URL()}});
  // Joined before any check, so the thread no longer touches the service's data when screen()
  // reads it. A thread destroyed while still joinable would end the whole test program.
  approver.join();
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, screen("Waiting for approval\u2026\n") + "Signed in as me@example.test. Keys saved to " +
                       shownPath(config + "/credentials.json") + " (readable only by you).\n");
}

// Signing in and out work on the device's own session, so a malformed token in the environment
// must stop neither.
TEST_F(SignIn, LoginRunsWhateverTokenIsSet) {
  server.world().auto_approve_user = me.id;
  Outcome o =
      run({"login", "--server", server.URL(), "--no-browser"}, "", {{"BRINDLEKEEP_TOKEN", "bkt_broken"}});
  EXPECT_EQ(o.code, 0) << o.err;
  o = run({"logout"}, "", {{"BRINDLEKEEP_TOKEN", "bkt_broken"}});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Signed out. Your keys were removed from this device.\n");
}

// Another user is signed in first, so there is a file to lose. Each case must exit with 1, give
// its own message and leave that file byte for byte as it was.
TEST_F(SignIn, FailuresLeaveEarlierCredentialsAlone) {
  signIn(other);
  const std::string before = credentialsFile();

  // Sealed for another request of the same device, or holding another account's keys.
  const auto tamperedApproval = [this](bool otherRequest) {
    // The flag is captured by value because this handler is called long after the outer lambda has
    // returned.
    return [this, otherRequest](const Request& r) -> std::optional<devserver::Response> {
      if (!r.path.ends_with("/poll")) return std::nullopt;
      devserver::World& w = server.world();
      devserver::LoginRequest& login = w.logins.begin()->second;
      const auto device = encoding::decodeBase64(login.public_key, encoding::Base64::kStandard);
      const devserver::User& claimed = w.user(me);
      // One thing is wrong at a time. With true, the keys are the right user's but sealed under a
      // fresh request ID; with false, the ID is right but the keys are the other user's. The reply
      // names `me` in both cases.
      const devserver::User& holder = w.user(otherRequest ? me : other);
      const std::string sealed = devserver::sealSignInKeys(
          *device, otherRequest ? devserver::newID() : login.id, holder.private_keys_document);
      return respond(200, R"({"status":"approved","token":"t","sealed":")" + sealed + R"(","user":{"id":")" +
                              claimed.id + R"(","email":")" + claimed.email +
                              R"(","name":""},"keys":{"publicKey":")" + claimed.identity.PublicKey +
                              R"(","signingPublicKey":")" + claimed.identity.SigningPublicKey +
                              R"(","keyBindingSignature":")" + claimed.identity.KeyBindingSignature +
                              R"("}})");
    };
  };
  // `arrange` prepares the service for its case and runs after the resets in the loop. The plain
  // http cases need no preparation, and --insecure=yes is refused just as if the flag were absent.
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"another request",
       [&] { server.override("POST", "*", tamperedApproval(true)); },
       {"login", "--server", server.URL(), "--no-browser"},
       "brindlekeep: the keys sent to this device could not be opened: run `brindlekeep login` again\n"},
      {"another account",
       [&] { server.override("POST", "*", tamperedApproval(false)); },
       {"login", "--server", server.URL(), "--no-browser"},
       "brindlekeep: the keys sent to this device don't match your account, so they were not saved\n"},
      {"expired",
       [&] { server.world().login_lifetime = std::chrono::seconds(0); },
       {"login", "--server", server.URL(), "--no-browser"},
       "brindlekeep: the sign-in link expired: run `brindlekeep login` again\n"},
      {"plain http",
       [] {},
       {"login", "--server", "http://keep.example.com", "--no-browser"},
       "brindlekeep: refusing to sign in over plain http://: use an https:// server, or pass --insecure if "
       "you trust "
       "the network\n"},
      {"insecure not exactly true",
       [] {},
       {"login", "--server", "http://keep.example.com", "--insecure=yes"},
       "brindlekeep: refusing to sign in over plain http://: use an https:// server, or pass --insecure if "
       "you trust "
       "the network\n"},
      {"refused poll",
       [&] {
         // The message of the service's refusal is what the user sees, after the program's name.
         server.override("POST", "*", [](const Request& r) -> std::optional<devserver::Response> {
           if (!r.path.ends_with("/poll")) return std::nullopt;
           return devserver::errorReply(403, "forbidden", "wrong poll token");
         });
       },
       {"login", "--server", server.URL(), "--no-browser"},
       "brindlekeep: wrong poll token\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the previous case before arranging this one: an old login would be picked up by
    // begin(), and the zero lifetime or an override would carry over into the cases that follow.
    server.world().logins.clear();
    server.world().login_lifetime = std::chrono::minutes(10);
    server.clearOverrides();
    c.arrange();
    Outcome o = run(c.args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(credentialsFile(), before);
  }
}

}  // namespace
}  // namespace bk::e2e
