/*
 * Runs Source against a real HTTP server on the loopback address, so that limits, redirects,
 * broken transfers and cancellation are tested through the actual client. A test registers answers
 * with serve, makes a Source through the fixture, calls it, and checks the result or the headers
 * the server recorded. The fixture swaps the built-in keys for those of a Signer, which lets
 * latest succeed on manifests signed in the test.
 */
#include "update/source.h"
#include "testing/messages.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "build_config.h"
#include "testing/releases.h"

// The cases below name only the fields they change; g++ 12 warns about the ones left to their
// defaults even in designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace bk::update {
namespace {

using testsupport::messageOf;
using testsupport::Signer;

// A release server on 127.0.0.1 serving fixed answers under "/downloads/", recording the headers
// of every request.
class ReleaseServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string location;
    bool cut = false;  // promise the body's length, send part of it, then hang up
  };

  ReleaseServer() {
    server_.Get(R"(/downloads/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the server's threads while the test calls serve and seen, so files_
      // and seen_ are touched only under mu_.
      std::unique_lock lock(mu_);
      seen_.push_back(req.headers);
      if (req.matches[1] == "slow") {
        // Waiting gives up the lock, so the other methods still work while a "slow" request hangs.
        // It hangs until the destructor sets release_, long enough for a client's deadline or
        // cancellation to strike first.
        released_.wait(lock, [this] { return release_; });
      }
      auto it = files_.find(req.matches[1]);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.status;
      if (!it->second.location.empty()) res.set_header("Location", it->second.location);
      if (it->second.cut) {
        const std::string part = it->second.body.substr(0, it->second.body.size() / 2);
        // The full length is announced but only half is written; returning false on the next call
        // then ends the transfer early.
        res.set_content_provider(it->second.body.size(), "application/octet-stream",
                                 [part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset == 0) sink.write(part.data(), part.size());
                                   return offset == 0;
                                 });
        return;
      }
      res.set_content(it->second.body, "application/octet-stream");
    });
    // Binding happens before the thread starts, so port_ is set once and url() is valid as soon as
    // the constructor returns. The system picks a free port, which lets tests run side by side.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is lost on a server that has not started listening yet.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~ReleaseServer() {
    {
      std::lock_guard lock(mu_);
      // The flag must be set before stopping and joining, or a handler still waiting on "slow"
      // would keep the server's thread from ending.
      release_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void serve(const std::string& name, Answer answer) {
    std::lock_guard lock(mu_);
    files_[name] = std::move(answer);
  }

  std::vector<httplib::Headers> seen() {
    std::lock_guard lock(mu_);
    // Returns a copy, so the caller can read it without the lock while further requests arrive.
    return seen_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable released_;
  bool release_ = false;
  std::map<std::string, Answer> files_;
  std::vector<httplib::Headers> seen_;
};

class SourceTest : public ::testing::Test {
 protected:
  // A proxy setting could send the loopback requests elsewhere, and Access variables from the
  // developer's shell would add headers that tests expect to be absent.
  void SetUp() override {
    for (const char* proxy : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy", "ALL_PROXY"})
      unsetenv(proxy);
    unsetenv("BRINDLEKEEP_CF_ACCESS_CLIENT_ID");
    unsetenv("BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET");
  }
  // Clears the variables again so that values set by one test do not reach the next.
  void TearDown() override { SetUp(); }

  Source source() {
    // The two extra slashes make each test that uses this helper depend on the trimming in
    // newSource.
    Source s = newSource(server.url() + "//", "brindlekeep-cli/1.2");
    s.Keys = release.publicKeyBase64();
    return s;
  }

  ReleaseServer server;
  Signer release;
  Context ctx = Context::withTimeout(std::chrono::seconds(30));
};

TEST_F(SourceTest, NewSourceTrimsTheURLAndReadsTheAccessToken) {
  setenv("BRINDLEKEEP_CF_ACCESS_CLIENT_ID", "  id.access \n", 1);
  setenv("BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET", "\tsecret-value ", 1);
  Source s = newSource("https://releases.example.com///", "brindlekeep-cli/dev");
  EXPECT_EQ(s.BaseURL, "https://releases.example.com");
  EXPECT_EQ(s.Agent, "brindlekeep-cli/dev");
  EXPECT_EQ(s.Keys, build::kReleaseKeys);
  EXPECT_EQ(s.HTTP.timeout, std::chrono::seconds(300));
  EXPECT_EQ(s.AccessID, "id.access");
  // A failing EXPECT_TRUE prints the expression, not the value read, unlike EXPECT_EQ.
  EXPECT_TRUE(s.AccessSecret == "secret-value");
}

TEST_F(SourceTest, GetSendsItsHeadersAndReturnsTheBody) {
  server.serve("manifest.json", {.body = "hello"});
  Source s = source();
  EXPECT_EQ(s.BaseURL, server.url());
  auto body = s.get(ctx, "manifest.json", 100);
  ASSERT_TRUE(body) << messageOf(body);
  EXPECT_EQ(*body, "hello");

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  auto header = [&](const char* name) {
    auto it = seen[0].find(name);
    return it == seen[0].end() ? std::string("<none>") : it->second;
  };
  EXPECT_EQ(header("User-Agent"), "brindlekeep-cli/1.2");
  EXPECT_EQ(header("Cache-Control"), "no-cache");
  EXPECT_EQ(header("CF-Access-Client-Id"), "<none>");
  EXPECT_EQ(header("CF-Access-Client-Secret"), "<none>");
}

TEST_F(SourceTest, AccessHeadersGoOnlyWithBothHalvesOfTheToken) {
  server.serve("f", {.body = "x"});
  // The blank secret counts as absent because newSource trims it to an empty string.
  const struct {
    const char* id;
    const char* secret;
    bool sent;
  } cases[] = {
      {"client-id", "client-secret", true},
      {"client-id", "", false},
      {"client-id", "   ", false},
      {"", "client-secret", false},
  };
  for (const auto& c : cases) {
    setenv("BRINDLEKEEP_CF_ACCESS_CLIENT_ID", c.id, 1);
    setenv("BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET", c.secret, 1);
    // newSource reads the environment once, so the source has to be made after the variables are
    // set.
    Source s = source();
    auto body = s.get(ctx, "f", 10);
    ASSERT_TRUE(body) << messageOf(body);
    // Requests pile up over the loop, so the last one recorded belongs to this case.
    const auto headers = server.seen().back();
    EXPECT_EQ(headers.count("CF-Access-Client-Id"), c.sent ? 1u : 0u) << c.id << "/" << c.secret;
    EXPECT_EQ(headers.count("CF-Access-Client-Secret"), c.sent ? 1u : 0u) << c.id << "/" << c.secret;
    if (c.sent) {
      EXPECT_EQ(headers.find("CF-Access-Client-Id")->second, "client-id");
      EXPECT_TRUE(headers.find("CF-Access-Client-Secret")->second == "client-secret");
    }
  }
}

TEST_F(SourceTest, GetReportsStatusesAndDoesNotFollowRedirects) {
  // The redirect points at a file that exists, so following it would return "followed" instead of
  // the 302 error.
  server.serve("moved", {.status = 302, .body = "elsewhere", .location = server.url() + "/downloads/target"});
  server.serve("target", {.body = "followed"});
  server.serve("gone", {.status = 404, .body = "not here"});
  server.serve("broken", {.status = 500});
  Source s = source();
  const std::string base = server.url();
  EXPECT_EQ(messageOf(s.get(ctx, "moved", 100)), base + "/downloads/moved returned 302");
  EXPECT_EQ(messageOf(s.get(ctx, "gone", 100)), base + "/downloads/gone returned 404");
  EXPECT_EQ(messageOf(s.get(ctx, "broken", 100)), base + "/downloads/broken returned 500");
  EXPECT_EQ(server.seen().size(), 3u);  // the redirect's target was never asked for
}

// A body of exactly the limit passes and one byte more is refused. A limit of 0 still allows an
// empty body, which the limit + 1 read in fetch makes possible to tell from a longer one.
TEST_F(SourceTest, GetHoldsToTheByteLimit) {
  const std::string mib(1048576, 'm');
  server.serve("exact", {.body = mib});
  server.serve("over", {.body = mib + "!"});
  server.serve("empty", {.body = ""});
  Source s = source();
  auto exact = s.get(ctx, "exact", 1048576);
  ASSERT_TRUE(exact) << messageOf(exact);
  EXPECT_EQ(exact->size(), 1048576u);
  EXPECT_EQ(messageOf(s.get(ctx, "over", 1048576)), "over is larger than expected");
  auto empty = s.get(ctx, "empty", 0);
  ASSERT_TRUE(empty) << messageOf(empty);
  EXPECT_EQ(*empty, "");
}

TEST_F(SourceTest, GetReportsABodyCutShort) {
  // 50000 of the promised 100000 bytes arrive, well under the limit, so the size check stays quiet
  // and the client's failure is what get returns.
  server.serve("cut", {.body = std::string(100000, 'c'), .cut = true});
  Source s = source();
  auto r = s.get(ctx, "cut", 1048576);
  ASSERT_FALSE(r);
  // The server did answer with status 200, so the error must not claim that it was unreachable.
  // The rest of the wording belongs to the HTTP client and is left open.
  EXPECT_FALSE(r.error().message().starts_with("could not reach")) << r.error().message();
  EXPECT_FALSE(r.error().message().empty());
}

TEST_F(SourceTest, GetReportsAServerThatCannotBeReached) {
  Source s = source();
  {
    ReleaseServer gone;  // a port that was open a moment ago and is closed now
    // The URL is copied out before the block ends; the destructor then closes the port, so the
    // later request has nothing listening.
    s.BaseURL = gone.url();
  }
  const std::string want = "could not reach " + s.BaseURL + ": ";
  const std::string got = messageOf(s.get(ctx, "manifest.json", 100));
  EXPECT_EQ(got.substr(0, want.size()), want) << got;
  // Something must follow the prefix, so the reason for the failure is not lost.
  EXPECT_GT(got.size(), want.size());
}

TEST_F(SourceTest, GetStopsAtTheDeadlineOrWhenCancelled) {
  Source s = source();
  const std::string want = "could not reach " + s.BaseURL + ": ";

  // The 200 ms deadline passes while the server holds the request. Only the prefix is compared, as
  // the reason comes from the client.
  const std::string late =
      messageOf(s.get(Context::withTimeout(std::chrono::milliseconds(200)), "slow", 100));
  EXPECT_EQ(late.substr(0, want.size()), want) << late;

  std::stop_source stop;
  // The pause gives the request time to reach the server, so the stop normally interrupts a
  // transfer in progress. The 30-second deadline is far enough away not to be the cause.
  std::thread canceller([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const std::string cancelled =
      messageOf(s.get(Context::withTimeout(std::chrono::seconds(30), stop.get_token()), "slow", 100));
  canceller.join();
  EXPECT_EQ(cancelled, want + "the request was cancelled");

  // A deadline already in the past makes fetch return before anything is sent.
  const std::string expired = messageOf(s.get(Context::withTimeout(std::chrono::seconds(-1)), "slow", 100));
  EXPECT_EQ(expired.substr(0, want.size()), want) << expired;
}

TEST_F(SourceTest, LatestFetchesAndVerifiesTheManifest) {
  const std::string manifest = R"({"version":"2026.12.6.37","files":[]})";
  server.serve("manifest.json", {.body = manifest});
  server.serve("manifest.json.sig", {.body = release.sign(manifest) + "\n"});
  Source s = source();
  auto m = s.latest(ctx);
  ASSERT_TRUE(m) << messageOf(m);
  EXPECT_EQ(m->Version, "2026.12.6.37");
  // One request for the manifest and one for its signature, with no retries.
  EXPECT_EQ(server.seen().size(), 2u);

  // Served with a byte added after signing.
  server.serve("manifest.json", {.body = manifest + " "});
  EXPECT_EQ(messageOf(s.latest(ctx)), "the update manifest's signature is not valid");

  // One byte over the 1024-byte signature limit. The altered manifest is still being served, but
  // get fails before verify can see it.
  server.serve("manifest.json.sig", {.body = std::string(1025, 'A')});
  EXPECT_EQ(messageOf(s.latest(ctx)), "manifest.json.sig is larger than expected");

  // One byte over 1 MiB. The oversized signature is still in place too, so this message shows that
  // the manifest is fetched first and its error ends the call.
  server.serve("manifest.json", {.body = std::string(1048577, ' ')});
  EXPECT_EQ(messageOf(s.latest(ctx)), "manifest.json is larger than expected");

  server.serve("manifest.json", {.status = 503});
  EXPECT_EQ(messageOf(s.latest(ctx)), server.url() + "/downloads/manifest.json returned 503");
}

TEST_F(SourceTest, DownloadChecksSizeAndChecksum) {
  const std::string archive = "archive bytes";
  // The entry is built from the real bytes, 13 of them, so each case below differs only in what
  // the server sends.
  const File file{"brindlekeep_linux_amd64.tar.gz", "linux", "amd64", static_cast<int64_t>(archive.size()),
                  testsupport::sha256Hex(archive)};
  Source s = source();

  server.serve(file.Name, {.body = archive});
  auto got = s.download(ctx, file);
  ASSERT_TRUE(got) << messageOf(got);
  EXPECT_EQ(*got, archive);

  const std::string mismatch = file.Name + " does not match the checksum in the signed manifest";
  // Shorter bodies pass get and fail in download's comparison. The 14-byte body exceeds the limit
  // of 13 taken from the entry's size, so get refuses it before any hash is computed.
  const struct {
    const char* what;
    std::string served;
    std::string want;
  } cases[] = {
      {"same length, other bytes", "archive bytez", mismatch},
      {"short", "archive byte", mismatch},
      {"empty", "", mismatch},
      {"long", archive + "!", file.Name + " is larger than expected"},
  };
  for (const auto& c : cases) {
    server.serve(file.Name, {.body = c.served});
    EXPECT_EQ(messageOf(s.download(ctx, file)), c.want) << c.what;
  }

  File upper = file;
  upper.SHA256 = testsupport::sha256Hex(archive);
  // The digest is the same in upper case and the right archive is served, so only the exact text
  // comparison can refuse it.
  for (char& ch : upper.SHA256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  server.serve(file.Name, {.body = archive});
  EXPECT_EQ(messageOf(s.download(ctx, upper)), mismatch);
}

}  // namespace
}  // namespace bk::update
