// A server that answers with huge or endless lists: the binary's peak memory stays within four
// times what it received plus the fixed cost of a small command, and it stops with an error that
// names the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devserver/service.h"
#include "e2e/harness.h"

namespace bk {
namespace {

using devserver::Request;
using devserver::respond;
using devserver::Response;

constexpr long kMiB = 1 << 20;

// AddressSanitizer's shadow memory and quarantine change what a run costs; its builds check only
// the outcome.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(BK_ADDRESS_SANITIZER)
constexpr bool kMemoryIsMeasured = false;
#else
constexpr bool kMemoryIsMeasured = true;
#endif

// `{"<list>":[` + `element,` repeated to about `bytes` + `]`; the route closes it with a new cursor.
std::string page(std::string_view list, std::string_view element, size_t bytes) {
  std::string out = "{\"" + std::string(list) + "\":[";
  out.reserve(bytes + 64);
  while (out.size() + element.size() + 1 < bytes) {
    out += element;
    out += ',';
  }
  out += element;
  out += "]";
  return out;
}

class HostileServer : public e2e::BinaryTest {
 protected:
  void SetUp() override {
    BK_NOT_UNDER_WINE("the peak memory measured is a Linux process's");
    BinaryTest::SetUp();
    devserver::World& w = server.world();
    me = w.addUser("me@example.test", "Me");
    project = w.addPersonalProject("Web", me);
    env = w.addEnvironment(project, "dev");
    w.Grant(env, me, me);
    w.addItem(env, "API_KEY", "value");
    signIn(me);
    // What any small command costs: the program and its libraries, a few requests.
    const e2e::Outcome small = runMeasured({"get", "API_KEY", "--project", "Web", "--env", "dev"});
    ASSERT_EQ(small.code, 0) << small.err;
    baseKiB = small.peakKiB;
  }

  devserver::UserRef me;
  devserver::ProjectRef project;
  devserver::EnvRef env;
  long baseKiB = 0;
};

TEST_F(HostileServer, HugeListsStopEarlyWithinMemoryBounds) {
  const std::string items = "/api/environments/" + env.id + "/items";
  const std::string uuid = "\"0190a1b2-c3d4-7e5f-8a6b-000000000001\"";
  // Items that every check passes but that never decrypt, each with a long key.
  const std::string junkItem = "{\"id\":" + uuid + ",\"keyVersion\":1,\"revision\":1,\"wrappedKey\":\"" +
                               std::string(100000, 'A') + "\",\"ciphertext\":\"AAAA\"}";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string route;
    std::string body;  // every page of the walk, less its cursor
    int pages;         // pages the client reads before it stops
    long factor;       // peak memory within factor x received + the small command's
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a page of nulls in place of projects",
       {"projects"},
       "/api/projects/",
       page("projects", "null", 31 * kMiB + kMiB / 2),
       1,
       4,
       "brindlekeep: unexpected response from server: json: the document is too dense: reading its 31.5 MiB "
       "would take more than three times as much memory\n"},
      {"a page of zeros in place of items",
       {"get", "API_KEY", "--project", "Web", "--env", "dev"},
       items,
       page("items", "0", 31 * kMiB),
       1,
       4,
       "brindlekeep: unexpected response from server: json: the document is too dense: reading its 31.0 MiB "
       "would take more than three times as much memory\n"},
      {"sixteen pages of undecryptable items",
       {"get", "API_KEY", "--project", "Web", "--env", "dev"},
       items,
       page("items", junkItem, 31 * kMiB),
       9,  // 8 whole pages, then the one that crosses 256 MiB
       4,
       "brindlekeep: " + server.URL() + " sent more than 256 MiB for /environments/" + env.id +
           "/items; giving up\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearOverrides();
    int served = 0;
    server.override("GET", c.route, [&](const Request& req) -> std::optional<Response> {
      ++served;
      return respond(200, c.body + ",\"nextCursor\":\"" + req.param("cursor") + "x\"}");
    });
    const e2e::Outcome o = runMeasured(c.args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(served, c.pages);
    const long receivedKiB = std::min<long>(c.pages * static_cast<long>(c.body.size()), 256 * kMiB) / 1024;
    if (kMemoryIsMeasured) {
      EXPECT_LE(o.peakKiB, c.factor * receivedKiB + baseKiB) << "received " << receivedKiB << " KiB";
    }
  }
}

}  // namespace
}  // namespace bk
