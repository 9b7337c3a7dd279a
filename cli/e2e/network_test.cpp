// Faults on the way to the server, one at a time, through a proxy in front of the stand-in: reads
// ride them out, a write whose answer was lost is read back and reported as it landed, and every
// failure that is left is said in the program's own words.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/fault_proxy.h"
#include "e2e/harness.h"
#include "vault/item.h"

namespace bk {
namespace {

using e2e::FaultProxy;
using e2e::Outcome;
using Fault = FaultProxy::Fault;

const std::vector<std::string> kDev = {"--project", "web-app", "--env", "development"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class Network : public e2e::BinaryTest {
 protected:
  void SetUp() override {
    BinaryTest::SetUp();
    devserver::World& w = server.world();
    me = w.addUser("me@example.test", "Me");
    const devserver::OrgRef team = w.addOrganization("Acme Team", me);
    const devserver::ProjectRef web = w.addProject("Web App", team);
    dev = w.addEnvironment(web, "development");
    w.Grant(dev, me, me);
    w.addItem(dev, "API_KEY", "dev-key");
    // A stall ends after three seconds, and a retry's wait of a second takes ten milliseconds.
    env["BRINDLEKEEP_TEST_EXCHANGE_MS"] = "3000";
  }

  std::string items() { return "/api/environments/" + server.world().environment(dev).id + "/items"; }

  // Runs `args` signed in through a proxy that spoils the request `plan` names.
  Outcome through(const FaultProxy::Plan& plan, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& extra = {}, const std::string& input = "") {
    FaultProxy proxy(server.port(), plan);
    EXPECT_TRUE(proxy.start());
    proxyURL = proxy.URL();
    signIn(me, proxyURL);
    Outcome o = run(args, input, extra);
    if (plan.fault != Fault::kNone) {
      EXPECT_GE(proxy.spoiled(), 1) << "the fault never happened";
    }
    return o;
  }

  // The decrypted values of the environment's stored items, by name.
  std::map<std::string, std::string> stored() {
    std::map<std::string, std::string> out;
    const devserver::Environment& e = server.world().environment(dev);
    for (const devserver::StoredItem& i : e.items) {
      Result<vault::ItemData> d =
          vault::decryptItem(e.key(), e.id, i.key_version, i.id, i.revision, i.wrapped_key, i.ciphertext);
      if (d) out[d->Name] = d->Value;
    }
    return out;
  }

  size_t writesReceived() const {
    size_t n = 0;
    for (const devserver::Request& r : server.requests()) n += r.method != "GET";
    return n;
  }

  devserver::UserRef me;
  devserver::EnvRef dev;
  std::string proxyURL;
};

// A plan that spoils the `occurrence`th request (0: every one) of `method` to a path under `path`.
FaultProxy::Plan spoil(Fault fault, std::string method, std::string path, int occurrence = 1,
                       int status = 503, std::string retryAfter = "") {
  return {fault, std::move(method), std::move(path), occurrence, status, std::move(retryAfter)};
}

struct FaultCase {
  const char* name;
  Fault fault;
  int status = 0;
  std::string retryAfter = "";
};

const FaultCase kFaults[] = {
    {"dropped before it went on", Fault::kDropUnsent},
    {"dropped after it went on", Fault::kDrop},
    {"reset before the answer", Fault::kResetBeforeAnswer},
    {"reset after the headers", Fault::kResetAfterHeaders},
    {"reset in the body", Fault::kResetMidBody},
    {"answer cut short", Fault::kCut},
    {"no answer", Fault::kStall},
    {"502", Fault::kStatus, 502},
    {"503", Fault::kStatus, 503},
    {"429 with Retry-After in seconds", Fault::kStatus, 429, "2"},
    {"503 with Retry-After as a date", Fault::kStatus, 503, "Thu, 01 Jan 1970 00:00:00 GMT"},
};

// The line a read's retry says for `c`, or "" when the transport may have sent the request again
// by itself (a kept connection that died before any answer: allowed for a read).
std::string retryLine(const FaultCase& c) {
  std::string words;
  switch (c.fault) {
    case Fault::kStall:
      words = "no answer came in time";
      break;
    case Fault::kStatus:
      words = "the server answered " + std::to_string(c.status);
      break;
    default:
      words = "the connection was lost while reading the answer";
  }
  const std::string seconds = c.retryAfter == "2" ? "2" : "1";
  return "brindlekeep: " + words + "; trying again in " + seconds + " s (attempt 2 of 4)\n";
}

bool maySilentlyResend(Fault f) {
  return f == Fault::kDropUnsent || f == Fault::kDrop || f == Fault::kResetBeforeAnswer;
}

// Each read goes through any one fault on the items it fetches, saying so on one line.
TEST_F(Network, ReadsRideOutOneFault) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } commands[] = {
      {with({"get", "API_KEY"}, kDev), "dev-key\n"},
      {with({"export", "--format", "json"}, kDev), "{\n  \"API_KEY\": \"dev-key\"\n}\n"},
  };
  for (const auto& command : commands) {
    for (const FaultCase& c : kFaults) {
      SCOPED_TRACE(command.args[0] + std::string(": ") + c.name);
      const Outcome o = through(spoil(c.fault, "GET", items(), 1, c.status, c.retryAfter), command.args);
      EXPECT_EQ(o.code, 0);
      EXPECT_EQ(o.out, command.out);
      if (!(maySilentlyResend(c.fault) && o.err.empty())) {
        EXPECT_EQ(o.err, retryLine(c));
      }
    }
  }
  // --quiet leaves the retry's line out.
  const Outcome quiet = through(spoil(Fault::kStatus, "GET", items(), 1, 503),
                                with({"export", "--format", "json", "--quiet"}, kDev));
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.err, "");
}

// A change whose answer is lost on the way is read back: it is reported as written when it was,
// sent once more when it was not, and never carried out twice.
TEST_F(Network, WritesAreReportedAsTheyLanded) {
  int n = 0;
  for (const char* kind : {"add", "change", "delete"}) {
    for (const FaultCase& c : kFaults) {
      SCOPED_TRACE(std::string(kind) + ": " + c.name);
      const std::string name = "S" + std::to_string(++n);
      if (std::string(kind) != "add") server.world().addItem(dev, name, "before");
      const std::string stem = items() + (std::string(kind) == "add" ? "" : "/");
      const char* method = std::string(kind) == "add"      ? "POST"
                           : std::string(kind) == "change" ? "PUT"
                                                           : "DELETE";
      const std::vector<std::string> args =
          std::string(kind) == "delete" ? with({"unset", name}, kDev) : with({"set", name, "after"}, kDev);
      const size_t before = writesReceived();

      const Outcome o = through(spoil(c.fault, method, stem, 1, c.status, c.retryAfter), args);
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_EQ(o.out, std::string(kind) == "add" ? "Added " + name + " to Web App / development.\n"
                       : std::string(kind) == "change"
                           ? "Updated " + name + " in Web App / development.\n"
                           : "Deleted " + name + " from Web App / development.\n");
      const std::map<std::string, std::string> now = stored();
      if (std::string(kind) == "delete") {
        EXPECT_EQ(now.count(name), 0u);
      } else {
        EXPECT_EQ(now.count(name) ? now.at(name) : "(missing)", "after");
      }
      EXPECT_EQ(writesReceived() - before, 1u) << "the change must reach the server exactly once";

      // What is said besides the usual notices: a retry of a request that was refused before it
      // was carried out, or that the answer was lost though the change landed.
      const std::string landed = "brindlekeep: the server's answer was lost, but reading back shows " + name +
                                 " was " + (std::string(kind) == "delete" ? "deleted" : "written") + "\n";
      std::set<std::string> expected;
      switch (c.fault) {
        case Fault::kDropUnsent:
        case Fault::kStatus:
          expected = {c.status == 502 || c.fault == Fault::kDropUnsent ? "" : retryLine(c)};
          break;
        case Fault::kCut:
        case Fault::kResetAfterHeaders:
        case Fault::kResetMidBody:
          // An answer without a body (DELETE's 204) is whole once its headers are.
          expected = {landed};
          // wine's WinHTTP has been seen to take a cut answer as whole: the change did land, so
          // the plain success it then reports is still true.
          if (std::string(kind) == "delete" || (c.fault == Fault::kCut && e2e::underWine()))
            expected.insert("");
          break;
        default:
          expected = {landed};
      }
      EXPECT_TRUE(expected.count(o.err)) << o.err;
    }
  }
}

TEST_F(Network, FailuresAreSaidInOurWords) {
  // Retries used up: the server (or a proxy) answered 503 every time.
  Outcome o = through(spoil(Fault::kStatus, "GET", items(), 0, 503), with({"get", "API_KEY"}, kDev),
                      {{"BRINDLEKEEP_RETRIES", "1"}});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "brindlekeep: the server answered 503; trying again in 1 s (attempt 2 of 2)\n"
            "brindlekeep: " +
                proxyURL + " (or a proxy in front of it) answered 503 to each of 2 attempts\n");

  // Retries off: the phase in our words, the library's after a colon.
  o = through(spoil(Fault::kResetMidBody, "GET", items(), 1), with({"get", "API_KEY"}, kDev),
              {{"BRINDLEKEEP_RETRIES", "0"}});
  EXPECT_EQ(o.code, 1);
  const std::string lost =
      "brindlekeep: the connection to " + proxyURL + " was lost while reading the answer: ";
  EXPECT_TRUE(o.err.starts_with(lost) && o.err.size() > lost.size() + 1 && o.err.ends_with("\n")) << o.err;
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;

  o = through(spoil(Fault::kStall, "GET", items(), 1), with({"get", "API_KEY"}, kDev),
              {{"BRINDLEKEEP_RETRIES", "0"}});
  EXPECT_EQ(o.code, 1);
  const std::string late = "brindlekeep: " + proxyURL + " did not answer within 3 seconds: ";
  EXPECT_TRUE(o.err.starts_with(late) && o.err.size() > late.size() + 1) << o.err;

  // A change refused as too busy is not carried out, and says so.
  o = through(spoil(Fault::kStatus, "POST", items(), 0, 429), with({"set", "NEW", "value"}, kDev),
              {{"BRINDLEKEEP_RETRIES", "0"}});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "brindlekeep: " + proxyURL + " (or a proxy in front of it) answered 429\n");
  EXPECT_EQ(stored().count("NEW"), 0u);

  o = run(with({"get", "API_KEY"}, kDev), "", {{"BRINDLEKEEP_RETRIES", "many"}});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "brindlekeep: BRINDLEKEEP_RETRIES must be a whole number from 0 to 10\n");
}

// A server that is down is not a reason to sign in to another.
TEST_F(Network, ARefusedConnectionDoesNotSuggestAnotherServer) {
  std::string dead;
  {
    FaultProxy gone(server.port(), {});
    ASSERT_TRUE(gone.start());
    dead = gone.URL();
  }
  signIn(me, dead);
  const Outcome o = run(with({"get", "API_KEY"}, kDev), "", {{"BRINDLEKEEP_RETRIES", "0"}});
  EXPECT_EQ(o.code, 1);
  const std::string said = "brindlekeep: could not reach " + dead + " (the server you signed in to): ";
  EXPECT_TRUE(o.err.starts_with(said) && o.err.size() > said.size() + 1) << o.err;
  EXPECT_EQ(o.err.find("login --server"), std::string::npos) << o.err;
}

// import's lists of what was written and what was not stay right through a lost answer.
TEST_F(Network, ImportListsStayTrue) {
  std::ofstream(work + "/.env", std::ios::binary) << "A=1\nB=2\nC=3\n";
  Outcome o = through(spoil(Fault::kDrop, "POST", items(), 2), with({"import", ".env", "--yes"}, kDev));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.out.ends_with("Imported 3 secrets into Web App / development.\n")) << o.out;
  EXPECT_NE(o.err.find("brindlekeep: the server's answer was lost, but reading back shows B was written\n"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(stored(),
            (std::map<std::string, std::string>{{"API_KEY", "dev-key"}, {"A", "1"}, {"B", "2"}, {"C", "3"}}));

  std::ofstream(work + "/.env", std::ios::binary) << "D=4\nE=5\nF=6\n";
  o = through(spoil(Fault::kStatus, "POST", items(), 2, 503), with({"import", ".env", "--yes"}, kDev),
              {{"BRINDLEKEEP_RETRIES", "0"}});
  EXPECT_EQ(o.code, 1);
  EXPECT_TRUE(o.err.ends_with("brindlekeep: could not write E: " + proxyURL +
                              " (or a proxy in front of it) answered 503\nwritten: D\nnot written: E, F\n"
                              "Running the same import again writes the rest.\n"))
      << o.err;
  EXPECT_EQ(stored().count("D"), 1u);
  EXPECT_EQ(stored().count("E"), 0u);
}

}  // namespace
}  // namespace bk
