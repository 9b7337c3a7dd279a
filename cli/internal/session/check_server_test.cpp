#include "session/check_server.h"

#include <gtest/gtest.h>

#include "build_config.h"
#include "testing/files.h"

namespace bk::session {
namespace {

TEST(CheckServer, NormalizesAcceptedURLs) {
  struct Case {
    const char* text;
    bool insecure;
    const char* normalized;
  };
  const Case cases[] = {
      {"https://example.com", false, "https://example.com"},
      {"HTTPS://Example.COM/", false, "https://example.com"},
      {"https://example.com:8443", false, "https://example.com:8443"},
      {"https://[2001:DB8::1]:443/", false, "https://[2001:db8::1]:443"},
      {"https://example.com#", false, "https://example.com"},  // an empty fragment is no fragment
      {"https://\xC3\x89XAMPLE.test", false, "https://\xC3\xA9xample.test"},
      {"https://[FE80::1%25EN0]:1/", false, "https://[fe80::1%25en0]:1"},  // zone kept as written
      {"http://localhost", false, "http://localhost"},
      {"http://LocalHost:8080/", false, "http://localhost:8080"},
      {"http://127.0.0.1:1234", false, "http://127.0.0.1:1234"},
      {"http://[::1]", false, "http://[::1]"},
      {"http://[::1]:9/", false, "http://[::1]:9"},
      {"HTTP://Example.com", true, "http://example.com"},
      {"http://127.0.0.2:80", true, "http://127.0.0.2:80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::string> got = checkServer(c.text, plainHttpWhen(c.insecure));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.normalized);
  }
}

TEST(CheckServer, RefusesWithItsFourMessages) {
  const std::string example = build::kExampleHost;
  const std::string only = "the server URL must be only a scheme and host, like https://" + example;
  const std::string plain = "plain http:// is only allowed for localhost";
  const std::string https = "the server URL must start with https://";
  auto not_url = [&](const std::string& quoted) {
    return quoted + " is not a server URL: use something like https://" + example;
  };
  struct Case {
    const char* text;
    std::string message;
  };
  const Case cases[] = {
      {"example.com", not_url("\"example.com\"")},        // no scheme: a bare host
      {"localhost:8080", not_url("\"localhost:8080\"")},  // opaque
      {"mailto:ops@example.com", not_url("\"mailto:ops@example.com\"")},
      {"", not_url("\"\"")},
      {"https://", not_url("\"https://\"")},
      {"https://:443", not_url("\"https://:443\"")},  // a port but no name
      {"https:/example.com", not_url("\"https:/example.com\"")},
      {"https://exa mple.com", not_url("\"https://exa mple.com\"")},
      {"https://example.com:https", not_url("\"https://example.com:https\"")},
      {"https://exa\tmple.com", not_url("\"https://exa\\tmple.com\"")},
      {"https://example.com/api", only},
      {"https://example.com//", only},
      {"https://example.com?", only},
      {"https://example.com/?a=1", only},
      {"https://example.com#top", only},
      {"https://user@example.com", only},
      {"https://@example.com", only},
      {"https://user:secret@example.com", only},
      {"http://example.com", plain},
      {"http://127.0.0.2", plain},
      {"http://localhost.example.com", plain},
      {"http://0.0.0.0:80", plain},
      {"ftp://example.com", https},
      {"//example.com", https},  // empty scheme
      {"wss://example.com", https},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::string> got = checkServer(c.text, PlainHttp::refuse);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.message);
    EXPECT_EQ(got.error().is(kPlainHTTPRefused), c.message == plain);
  }
}

TEST(CheckServer, InsecurePermissionOnlyLiftsThePlainHTTPRule) {
  EXPECT_TRUE(checkServer("http://example.com", PlainHttp::allow));
  EXPECT_FALSE(checkServer("http://example.com/path", PlainHttp::allow));
  EXPECT_FALSE(checkServer("ftp://example.com", PlainHttp::allow));
}

// What an error says of the server it could not reach: where it came from, and how to change it.
TEST(CheckServer, TheOriginOfTheRequestedServer) {
  {
    testsupport::ScopedEnv unset("BRINDLEKEEP_SERVER", std::nullopt);
    EXPECT_EQ(requestedServerOrigin("", "use"),
              "the built-in default; set BRINDLEKEEP_SERVER or pass --server to use another");
    EXPECT_EQ(requestedServerOrigin("https://s.example", "sign in to"), "given with --server");
  }
  testsupport::ScopedEnv set("BRINDLEKEEP_SERVER", "https://env.example");
  EXPECT_EQ(requestedServerOrigin("", "sign in to"), "from BRINDLEKEEP_SERVER");
  EXPECT_EQ(requestedServerOrigin("https://s.example", "use"), "given with --server");
}

}  // namespace
}  // namespace bk::session
