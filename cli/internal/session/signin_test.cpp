/*
 * Exercises sign-in and sign-out from link building to the credentials file on disk. The link and
 * the finishing step run against shared interop vectors, while the whole sign-in and the sign-out
 * talk to a local HTTP service whose answers each test chooses. SignInFiles gives the file-based
 * tests a temporary configuration directory, and LoginFlow and LogoutTest add the service on top.
 * In LoginFlow time is simulated: the sleep hook advances the clock that the now hook reads, so
 * the polls before a deadline can be counted exactly.
 */
#include "session/signin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>

#include "config/credentials.h"
#include "devserver/service.h"
#include "encoding/base64.h"
#include "encoding/hex.h"
#include "json/json.h"
#include "testing/accounts.h"
#include "testing/files.h"
#include "testing/vectors.h"
#include "vault/device.h"

namespace bk::session {
namespace {

using devserver::Request;
using devserver::respond;
using devserver::Response;
using testsupport::Element;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::textOf;

// A canonical UUID, since loginLink refuses any other form.
constexpr std::string_view kRequestID = "0b7e4a36-3c1b-4a57-9d2e-6f1f2a9c8e01";
// Compared byte for byte after a failed sign-in, to show that the file was not rewritten.
constexpr std::string_view kCredentialsBefore =
    "{\n  \"server\": \"https://old.example.com\",\n  \"token\": \"old\"\n}";

// `operation` picks one list of cases from the vector file: "signInLink" for loginLink, "signIn"
// for finishLogin.
Element signInCases(std::string_view operation) {
  return testsupport::loadVectors("vectors/interop/public.json").root["operations"][operation]["cases"];
}

// Asks the system directly, so the expected device name does not come from the code under test.
// The buffer is zeroed and its last byte withheld from gethostname, so a truncated name still ends
// in a null.
std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  return ::gethostname(name, sizeof name - 1) == 0 ? name : "";
}

// Every test gets a private configuration directory holding someone's earlier credentials, and
// neither a server nor Access variables from the surroundings.
class SignInFiles : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::writeFile(dir / "credentials.json", kCredentialsBefore); }
  std::string saved() const { return testsupport::readFile(dir / "credentials.json"); }

  // Must stay above configDir: members are initialized in the order they are declared, and
  // configDir takes its path from here.
  TempDir dir;
  ScopedEnv configDir{"BRINDLEKEEP_CONFIG_DIR", dir.path()};
  ScopedEnv server{"BRINDLEKEEP_SERVER", std::nullopt};
  ScopedEnv accessID{"BRINDLEKEEP_CF_ACCESS_CLIENT_ID", std::nullopt};
  ScopedEnv accessSecret{"BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET", std::nullopt};
};

// --- the link ---

TEST(LoginLink, InteropCases) {
  for (Element c : signInCases("signInLink").array()) {
    // Names the vector in any failure below; the loop would otherwise hide which case it was.
    SCOPED_TRACE(textOf(c["id"]));
    Element in = c["input"], expect = c["expect"];
    const auto key = testsupport::hex(in["publicKeyHex"]);
    Result<std::string> link = loginLink(textOf(in["serverUrl"]), textOf(in["requestId"]), key);
    if (bool(expect["ok"])) {
      ASSERT_TRUE(link) << link.error().message();
      EXPECT_EQ(*link, textOf(expect["link"]));
    } else {
      ASSERT_FALSE(link);
      EXPECT_EQ(link.error().message(), textOf(expect["error"]));
    }
  }
}

// --- finishing a sign-in ---

struct signInCase {
  // The arguments of finishLogin that differ from vector to vector: the device's private key, the
  // request id, and the reply as if it had been polled.
  vault::PrivateKey device;
  std::string requestID;
  LoginResult result;
};

// Status and Token are not taken from the vector. finishLogin does not look at Status, and the
// fixed token is what the test expects to find in the saved file.
signInCase fromVector(Element in) {
  signInCase c;
  c.device = vault::x25519PrivateKey(testsupport::hex(in["devicePrivateKeyHex"]));
  c.requestID = textOf(in["requestId"]);
  c.result.Status = "approved";
  c.result.Token = "session-token";
  c.result.Sealed = textOf(in["sealed"]);
  c.result.User = {textOf(in["user"]["id"]), textOf(in["user"]["email"]), textOf(in["user"]["name"])};
  c.result.Keys = {textOf(in["keys"]["publicKey"]), textOf(in["keys"]["signingPublicKey"]),
                   textOf(in["keys"]["keyBindingSignature"])};
  return c;
}

using FinishLogin = SignInFiles;

TEST_F(FinishLogin, InteropCasesSaveOnlyCheckedKeys) {
  for (Element v : signInCases("signIn").array()) {
    SCOPED_TRACE(textOf(v["id"]));
    // Put back for every case, because a successful one before it has replaced the file.
    testsupport::writeFile(dir / "credentials.json", kCredentialsBefore);
    signInCase c = fromVector(v["input"]);
    Element expect = v["expect"];
    std::ostringstream out;
    Status s = finishLogin(out, "https://keep.example.com", PlainHttp::refuse, c.requestID, c.device.get(),
                           c.result);
    // A refused sign-in must give the exact error, print nothing and leave the earlier credentials
    // as they were.
    if (!bool(expect["ok"])) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message(), textOf(expect["error"]));
      EXPECT_EQ(out.str(), "");
      EXPECT_EQ(saved(), kCredentialsBefore);
      continue;
    }
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(out.str(), "Signed in as " + c.result.User.Email + ". Keys saved to " +
                             (dir / "credentials.json") + " (readable only by you).\n");
    // Read back through the config module, so the check covers what a later command would load,
    // not only what was written.
    Result<config::Credentials> creds = config::loadCredentials();
    ASSERT_TRUE(creds);
    EXPECT_EQ(creds->Server, "https://keep.example.com");
    // Compared inside EXPECT_TRUE here and for the keys below, so a failure does not print their
    // values.
    EXPECT_TRUE(creds->Token == "session-token");
    EXPECT_EQ(creds->UserID, c.result.User.ID);
    EXPECT_EQ(creds->Email, c.result.User.Email);
    EXPECT_EQ(creds->Name, c.result.User.Name);
    EXPECT_TRUE(creds->Keys == c.result.Keys);
    EXPECT_TRUE(creds->PrivateKeys == textOf(expect["privateKeys"]));
    EXPECT_FALSE(creds->Insecure);
    // The code the terminal shows is the one the browser computes from the same key.
    EXPECT_EQ(vault::deviceCode(testsupport::hex(v["input"]["devicePublicKeyHex"])),
              textOf(expect["deviceCode"]));
  }
}

// A missing id throws, which fails the test by name instead of letting it go on with empty input.
Element signInInput(std::string_view id) {
  for (Element v : signInCases("signIn").array()) {
    if (textOf(v["id"]) == id) return v["input"];
  }
  throw std::runtime_error("no case " + std::string(id));
}

TEST_F(FinishLogin, InsecureIsSavedOnlyForPlainHTTP) {
  const struct {
    std::string server;
    bool insecure;
    bool saved;
  } cases[] = {
      {"http://keep.internal:8080", true, true},
      {"https://keep.example.com", true, false},
      {"http://127.0.0.1:4000", false, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.server);
    signInCase c = fromVector(signInInput("signIn/valid"));
    std::ostringstream out;
    ASSERT_TRUE(finishLogin(out, t.server, plainHttpWhen(t.insecure), c.requestID, c.device.get(), c.result));
    EXPECT_EQ(config::loadCredentials()->Insecure, t.saved);
    // Looks at the raw text as well: when the flag is false the field is absent from the file, not
    // written as false.
    EXPECT_EQ(saved().find("insecure") != std::string::npos, t.saved);
  }
}

TEST_F(FinishLogin, EmailIsMadeSafeAndSavingFailureIsReturned) {
  signInCase c = fromVector(signInInput("signIn/valid"));
  // Holds an escape and a bell character, the frame of a terminal title sequence. Each comes out
  // as "?" while the printable "]0;x" between them stays.
  c.result.User.Email = "a\x1b]0;x\a@example.com";
  std::ostringstream out;
  ASSERT_TRUE(
      finishLogin(out, "https://keep.example.com", PlainHttp::refuse, c.requestID, c.device.get(), c.result));
  EXPECT_EQ(out.str(), "Signed in as a?]0;x?@example.com. Keys saved to " + (dir / "credentials.json") +
                           " (readable only by you).\n");

  // The configuration directory is a link: nothing is saved and the save error is returned.
  TempDir other;
  // Points at the fixture's own directory, which exists and can be written, so the link itself is
  // the only reason left for a refusal.
  const std::string link = other / "cfg";
  ASSERT_EQ(::symlink(dir.path().c_str(), link.c_str()), 0);
  ScopedEnv viaLink("BRINDLEKEEP_CONFIG_DIR", link);
  std::ostringstream out2;
  Status s =
      finishLogin(out2, "https://keep.example.com", PlainHttp::refuse, c.requestID, c.device.get(), c.result);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), link + " is not a directory: credentials are not saved through links");
  // The success line must not appear when saving failed.
  EXPECT_EQ(out2.str(), "");
}

// --- the whole sign-in against a stand-in for the server ---

// A sign-in server whose answers the test sets; the clock moves only when the client sleeps.
class LoginFlow : public SignInFiles {
 protected:
  // The base fixture goes first, so the earlier credentials are in place before any sign-in.
  void SetUp() override {
    SignInFiles::SetUp();
    ASSERT_TRUE(service.start());
  }

  // Knows just the two sign-in routes. A request to any other path, or with another method, gets a
  // 404, which the client reports as an error, so a wrong path cannot pass unnoticed.
  Response answer(const Request& r) {
    std::lock_guard lock(mu);
    if (r.method == "POST" && r.path == "/api/cli/logins") return create;
    if (r.method == "POST" && r.path == "/api/cli/logins/" + std::string(kRequestID) + "/poll") {
      // Once the queue is used up every further poll is answered with `pending`, so a test lists
      // only the answers it cares about.
      if (pollAnswers.empty()) return pending;
      Response next = pollAnswers.front();
      pollAnswers.pop_front();
      return next;
    }
    return respond(404, R"({"error":"not_found"})");
  }

  // Back to the start: no requests seen, the clock at its first reading.
  void reset() {
    // The answers are left alone: create, pollAnswers and browserResult keep what the test last
    // set, so a loop must set again those it changes.
    service.clearRequests();
    clock = *encoding::parseRFC3339("2030-01-02T03:04:05Z");
    sleeps.clear();
    opened.clear();
  }

  struct Outcome {
    Status status;
    std::string out;
  };
  // Runs loginWith under the simulated clock. The interval is fixed at 2 seconds, and the poll
  // counts expected below depend on it.
  Outcome login(std::string_view server, bool noBrowser = false, bool insecure = false) {
    std::ostringstream out;
    Status s = loginWith(hooks, out,
                         {server, noBrowser ? Browser::skip : Browser::open, plainHttpWhen(insecure),
                          std::chrono::seconds(2)});
    return {std::move(s), out.str()};
  }

  // Leaves out the creation request, and keeps the polls in the order the service recorded them.
  std::vector<Request> pollRequests() const {
    std::vector<Request> found;
    for (const Request& r : service.requests()) {
      if (r.path.ends_with("/poll")) found.push_back(r);
    }
    return found;
  }

  // The screen up to the waiting line, for the device key the client registered.
  std::string screen(std::string_view server, std::string_view waiting) const {
    // The device key is new for each sign-in, so the expected text cannot be fixed in advance. It
    // is rebuilt from the key in the first request, which arrives in standard base64 and is shown
    // in the link in the URL-safe form.
    const std::vector<Request> all = service.requests();
    struct Create {
      std::string PublicKey;
      static constexpr auto json_fields() { return std::tuple{json::Field{"publicKey", &Create::PublicKey}}; }
    } body;
    // Problems come back as text instead of ending the test here; the caller's comparison then
    // fails and shows them.
    if (all.empty() || !json::decode(all.front().body, body)) return "no sign-in request";
    const auto key = encoding::decodeBase64(body.PublicKey, encoding::Base64::kStandard);
    if (!key || key->size() != 32) return "bad device key";
    return "Open this link to sign in:\n\n  " + std::string(server) +
           "/cli?request=" + std::string(kRequestID) +
           "#k=" + encoding::encodeBase64(*key, encoding::Base64::kUrlSafeUnpadded) +
           "\n\nCheck that the browser shows the code  " + vault::deviceCode(*key) + "\n\n" +
           std::string(waiting);
  }

  std::mutex mu;
  // The deadline lies 5 seconds after the clock's first reading, which leaves time for three polls
  // 2 seconds apart.
  Response create = respond(200, R"({"id":")" + std::string(kRequestID) +
                                     R"(","pollToken":"pt-1","expiresAt":"2030-01-02T03:04:10Z"})");
  Response pending = respond(200, R"({"status":"pending"})");
  std::deque<Response> pollAnswers;  // the first answers to polls, then `pending`

  encoding::TimePoint clock = *encoding::parseRFC3339("2030-01-02T03:04:05Z");
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::string> opened;
  // What the browser hook returns; the link is recorded in `opened` whether this is a success or
  // an error.
  Status browserResult = ok();
  // The hooks refer to this fixture's members. Sleeping notes the duration and moves the clock by
  // it, so a wait takes no real time and a login that never slept would never reach its deadline.
  LoginHooks hooks{[this] { return clock; },
                   [this](std::chrono::milliseconds d) {
                     sleeps.push_back(d);
                     clock += d;
                   },
                   [this](std::string_view link) {
                     opened.emplace_back(link);
                     return browserResult;
                   }};
  // Declared last, so it is built after the members its handler uses and destroyed before them.
  devserver::Service service{[this](const Request& r) { return answer(r); }};
};

TEST_F(LoginFlow, ShowsLinkAndCodeThenPollsEveryIntervalUntilExpiry) {
  // The address is given with a trailing slash, yet the screen is expected without one, which
  // shows that the link uses the normalized form.
  Outcome o = login(service.URL() + "/");
  ASSERT_FALSE(o.status);
  EXPECT_EQ(o.status.error().message(), "the sign-in link expired: run `brindlekeep login` again");
  EXPECT_EQ(o.out, screen(service.URL(), "Opened your browser. Waiting for approval\u2026\n"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(o.out.find("  " + opened[0] + "\n") != std::string::npos);
  // Polls at 0, 2 and 4 seconds; the deadline is at 5.
  EXPECT_EQ(pollRequests().size(), 3u);
  // One more sleep follows the poll at 4 seconds; it takes the clock to 6, past the deadline, and
  // the loop ends.
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>(3, std::chrono::seconds(2))));
  EXPECT_EQ(saved(), kCredentialsBefore);

  const std::vector<Request> all = service.requests();
  // 14 characters come before the key and a 32-byte key takes 44 in padded base64, which makes 58.
  // Checked first because substr throws when its start lies beyond the end.
  ASSERT_GT(all[0].body.size(), 58u);
  // The key is copied out of the body itself, so this pins down everything around it: the field
  // names, their order and the host name.
  EXPECT_EQ(all[0].body, R"({"publicKey":")" + all[0].body.substr(14, 44) + R"(","deviceName":)" +
                             json::encode(hostName()) + "}");
  for (const Request& r : all) {
    EXPECT_EQ(r.method, "POST");
    // No one is signed in yet, so neither the creation nor the polls may carry a token.
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
  EXPECT_EQ(pollRequests()[0].body, R"({"pollToken":"pt-1"})");
}

// Skipping the browser and failing to open it give the same screen. Only the number of attempts, 0
// against 1, tells them apart.
TEST_F(LoginFlow, WaitingLineWithoutABrowser) {
  const struct {
    const char* name;
    bool noBrowser;
    Status browser;
    size_t starts;
  } cases[] = {
      {"no-browser", true, ok(), 0},
      {"opener fails", false, Error("no opener"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    browserResult = c.browser;
    Outcome o = login(service.URL(), c.noBrowser);
    EXPECT_EQ(o.out, screen(service.URL(), "Waiting for approval\u2026\n"));
    EXPECT_EQ(opened.size(), c.starts);
  }
}

// The first deadline equals the clock's reading and already counts as expired, because the loop
// needs now to be strictly earlier. The others are a past time with an offset, a null and a
// missing field.
TEST_F(LoginFlow, ExpiredOrMissingDeadlineEndsWithoutAPoll) {
  for (std::string expiry :
       {R"("expiresAt":"2030-01-02T03:04:05Z")", R"("expiresAt":"2001-01-01T00:00:00+01:00")",
        R"("expiresAt":null)", R"("other":1)"}) {
    SCOPED_TRACE(expiry);
    reset();
    create = respond(200, R"({"id":")" + std::string(kRequestID) + R"(","pollToken":"p",)" + expiry + "}");
    Outcome o = login(service.URL());
    ASSERT_FALSE(o.status);
    EXPECT_EQ(o.status.error().message(), "the sign-in link expired: run `brindlekeep login` again");
    // The request was still created, so only the polls are counted.
    EXPECT_EQ(pollRequests().size(), 0u);
  }
}

TEST_F(LoginFlow, OnlyAnApprovedOKEndsTheWaitAndOnlyAnErrorEndsItEarly) {
  // Not approved yet in every way but an error: the wait goes on to the deadline.
  pollAnswers = {respond(200, R"({"status":"Approved"})"), respond(202, R"({"status":"approved"})"),
                 respond(204, "")};
  Outcome waited = login(service.URL());
  EXPECT_EQ(waited.status.error().message(), "the sign-in link expired: run `brindlekeep login` again");
  EXPECT_EQ(pollRequests().size(), 3u);

  // The expected text is the reply's own message where it has one, and otherwise names the status
  // code. The redirect has a text of its own.
  const struct {
    Response reply;
    std::string want;
  } errors[] = {
      {respond(404, R"({"error":"not_found","message":"this sign-in request does not exist"})"),
       "this sign-in request does not exist"},
      {respond(500, "<html>oops</html>", "text/html"), "server returned 500"},
      {respond(410, "{}"), "server returned 410"},
      {devserver::redirect(302, "https://elsewhere.example.com/"),
       "the server redirected the request to another address; check the --server URL"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.want);
    reset();
    // The error comes second, after one `pending`, which is why exactly two polls and one sleep
    // are expected: the error ends the loop before another wait.
    pollAnswers = {pending, e.reply};
    Outcome o = login(service.URL());
    ASSERT_FALSE(o.status);
    EXPECT_EQ(o.status.error().message(), e.want);
    EXPECT_EQ(pollRequests().size(), 2u);
    EXPECT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(saved(), kCredentialsBefore);
  }
}

TEST_F(LoginFlow, ServerChoiceAndRefusals) {
  // --server wins over the environment, which wins over the built-in default.
  {
    // This address would be refused as plain http. Getting as far as the expiry message shows that
    // it was not used.
    ScopedEnv env("BRINDLEKEEP_SERVER", "http://refused.example.com");
    Outcome o = login(service.URL());
    EXPECT_EQ(o.status.error().message(), "the sign-in link expired: run `brindlekeep login` again");
  }
  {
    ScopedEnv env("BRINDLEKEEP_SERVER", service.URL());
    reset();
    Outcome o = login("");
    EXPECT_EQ(o.status.error().message(), "the sign-in link expired: run `brindlekeep login` again");
    // One creation and three polls: the sign-in went to the server named by the variable.
    EXPECT_EQ(service.requests().size(), 4u);
  }
  const struct {
    std::string server;
    bool insecure;
    std::string want;
  } refused[] = {
      {"http://keep.example.com", false,
       "refusing to sign in over plain http://: use an https:// server, or pass --insecure if you trust the "
       "network"},
      {"ftp://keep.example.com", true, "the server URL must start with https://"},
      {"https://keep.example.com/path", false,
       "the server URL must be only a scheme and host, like https://brindlekeep.example.com"},
  };
  for (const auto& r : refused) {
    reset();
    Outcome o = login(r.server, false, r.insecure);
    ASSERT_FALSE(o.status);
    EXPECT_EQ(o.status.error().message(), r.want);
    // The refusal comes before the device key is registered, so nothing is printed and no server
    // is contacted.
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(service.requests().empty());
  }
}

// Each reply must stop the sign-in before the link is shown. The first id would change the poll
// path if it were joined in; the second has the right digits but lacks the hyphens of the
// canonical form.
TEST_F(LoginFlow, BadStartReplies) {
  ScopedEnv noRetries("BRINDLEKEEP_RETRIES", "0");  // a 503 is otherwise tried again
  const struct {
    Response reply;
    std::string want;
  } cases[] = {
      {respond(200, R"({"id":"../../admin","pollToken":"p","expiresAt":"2030-01-02T03:04:10Z"})"),
       "the server returned an invalid sign-in request"},
      {respond(200, R"({"id":"0b7e4a363c1b4a579d2e6f1f2a9c8e01","pollToken":"p"})"),
       "the server returned an invalid sign-in request"},
      {respond(503, R"({"error":"busy","message":"try again later"})"),
       service.URL() + " (or a proxy in front of it) answered 503: try again later"},
      {respond(200, R"({"id":")" + std::string(kRequestID) + R"(","expiresAt":"tomorrow"})"),
       "unexpected response from server: expiresAt is not an RFC 3339 time"},
      {respond(200, "[1,2]"), "unexpected response from server: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    reset();
    create = c.reply;
    Outcome o = login(service.URL());
    ASSERT_FALSE(o.status);
    // Only the start is compared, since the last case goes on with details of the decoding error.
    EXPECT_TRUE(o.status.error().message().starts_with(c.want)) << o.status.error().message();
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(pollRequests().size(), 0u);
  }
}

// --- signing out ---

class LogoutTest : public SignInFiles {
 protected:
  void SetUp() override {
    SignInFiles::SetUp();
    ASSERT_TRUE(service.start());
    // Replaces the base fixture's credentials with a record that names the local service. It comes
    // after start() because it needs the service's URL.
    save(me.credentials(service.URL()));
  }
  // A failed assertion here returns from this helper alone; the calling test is marked as failed
  // but goes on.
  void save(const config::Credentials& record) { ASSERT_TRUE(config::saveCredentials(record)); }
  // For the tests in which logout must succeed. That includes failed revocations, which are told
  // in the text and not in the status.
  std::string logoutNow() {
    std::ostringstream out;
    Status s = logout(out);
    EXPECT_TRUE(s) << s.error().message();
    return out.str();
  }

  testsupport::User me{"11111111-1111-4111-8111-111111111111", "me@example.test", "Me"};
  // Called by the handler before it replies, which lets a test change the files while logout is
  // still waiting for the server.
  std::function<void()> whileRevoking = [] {};
  Response revoke = respond(204, "");
  devserver::Service service{[this](const Request& r) {
    if (r.method != "POST" || r.path != "/api/auth/logout") return respond(404, "");
    whileRevoking();
    return revoke;
  }};
};

constexpr std::string_view kSignedOut = "Signed out. Your keys were removed from this device.\n";

TEST_F(LogoutTest, RevokesThenDeletes) {
  // The directory must be empty at the end, so this leftover has to go together with the
  // credentials.
  testsupport::writeFile(dir / "credentials-123.tmp", "left over");
  EXPECT_EQ(logoutNow(), kSignedOut);
  EXPECT_TRUE(testsupport::listDir(dir.path()).empty());
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].bearer(), "device-token-of-" + me.id);
  // logout passes no body to the client, and the service receives an empty JSON object.
  EXPECT_EQ(service.requests()[0].body, "{}");
}

TEST_F(LogoutTest, FailedRevocationIsReportedAndCredentialsStillGo) {
  // The message contains a real line break. The expected output shows it as a backslash and an
  // "n", so the server's text cannot start a line of its own.
  revoke = respond(500, R"({"message":"database\nunavailable"})");
  EXPECT_EQ(logoutNow(),
            "Could not revoke the session on the server (database\\nunavailable). Revoke it under Account "
            "\u2192 Sessions.\nSigned out. Your keys were removed from this device.\n");
  EXPECT_FALSE(testsupport::exists(dir / "credentials.json"));
}

// The token is revoked with the saved server whether or not the session would open; when the
// server can't be told, the user hears so, and the keys leave this device all the same.
TEST_F(LogoutTest, TheSavedTokenIsRevokedEvenWhenNoSessionOpens) {
  const std::string notTold = "Could not revoke the session on the server (";
  const std::string revokeYourself = "). Revoke it under Account \u2192 Sessions.\n";
  config::Credentials damagedKeys = me.credentials(service.URL());
  // Only the private keys are damaged. logout does not open them, so the server and token in the
  // record are still enough to revoke.
  damagedKeys.PrivateKeys = "AAAA";
  // checkServer refuses this address before a client is made, so no request is expected and the
  // refusal appears in the message.
  config::Credentials remotePlainHttp = me.credentials("http://vault.example.test");
  config::Credentials unreachable = me.credentials("http://127.0.0.1:1");
  const struct {
    std::string name;
    std::optional<config::Credentials> saved;  // none: nothing saved
    std::optional<std::string> serverVariable;
    std::string out;
    size_t requests;
  } cases[] = {
      {"another BRINDLEKEEP_SERVER", me.credentials(service.URL()), "https://elsewhere.example.test",
       std::string(kSignedOut), 1},
      {"damaged keys", damagedKeys, std::nullopt, std::string(kSignedOut), 1},
      {"plain http to another host, not allowed at sign-in", remotePlainHttp, std::nullopt,
       notTold + "plain http:// is only allowed for localhost" + revokeYourself + std::string(kSignedOut), 0},
      {"nothing saved", std::nullopt, std::nullopt, "Nobody was signed in on this device.\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((dir / "credentials.json").c_str());
    // The file was removed just above, so a case with nothing to save really starts without
    // credentials.
    if (c.saved) save(*c.saved);
    service.clearRequests();
    ScopedEnv server("BRINDLEKEEP_SERVER", c.serverVariable);
    EXPECT_EQ(logoutNow(), c.out);
    ASSERT_EQ(service.requests().size(), c.requests);
    // The bearer token shows that it was the saved session that was revoked.
    if (c.requests > 0) {
      EXPECT_EQ(service.requests()[0].bearer(), "device-token-of-" + me.id);
    }
    EXPECT_FALSE(testsupport::exists(dir / "credentials.json"));
  }

  // Kept out of the table because its message includes the connection error's own wording; only
  // the text before and after that is compared.
  save(unreachable);
  ScopedEnv noRetries("BRINDLEKEEP_RETRIES", "0");  // a refused connection is otherwise tried again
  const std::string out = logoutNow();
  EXPECT_TRUE(out.starts_with(notTold + "could not reach http://127.0.0.1:1: ")) << out;
  EXPECT_TRUE(out.ends_with(revokeYourself + std::string(kSignedOut))) << out;
  EXPECT_FALSE(testsupport::exists(dir / "credentials.json"));
}

TEST_F(LogoutTest, DeletingFailsAfterRevocation) {
  // Something puts a directory in the file's place while the server answers.
  whileRevoking = [this] {
    ::unlink((dir / "credentials.json").c_str());
    EXPECT_EQ(::mkdir((dir / "credentials.json").c_str(), 0700), 0);
    // A file inside keeps the directory from being empty, so it could not be removed as an empty
    // one either.
    testsupport::writeFile(dir / "credentials.json/keep", "x");
  };
  std::ostringstream out;
  Status s = logout(out);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "remove " + (dir / "credentials.json") + ": is a directory");
  // Neither closing message may appear: the credentials path could not be cleared.
  EXPECT_EQ(out.str(), "");
  // The token was still revoked, because logout had loaded it before the file was replaced.
  EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
}  // namespace bk::session
