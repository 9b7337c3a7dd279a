#include "api/url.h"

#include <gtest/gtest.h>

#include "api/client.h"
#include "build_config.h"

namespace bk::api {
namespace {

TEST(ParseURL, SplitsTheParts) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* hostname;
    const char* path;
    const char* query;
    const char* fragment;
    const char* opaque;
    bool user;
    bool force_query;
  };
  const Case cases[] = {
      {"https://Example.com:8443/a%20b?x=1#top", "https", "Example.com:8443", "Example.com", "/a b", "x=1",
       "top", "", false, false},
      {"HTTP://[::1]:80", "HTTP", "[::1]:80", "::1", "", "", "", "", false, false},
      {"http://[fe80::1%25eth0]/", "http", "[fe80::1%25eth0]", "fe80::1%25eth0", "/", "", "", "", false,
       false},
      {"https://u:p@h/", "https", "h", "h", "/", "", "", "", true, false},
      {"https://@h", "https", "h", "h", "", "", "", "", true, false},
      {"https://h?", "https", "h", "h", "", "", "", "", false, true},
      {"https://h??", "https", "h", "h", "", "?", "", "", false, false},
      {"https://:443", "https", ":443", "", "", "", "", "", false, false},
      {"https://h:", "https", "h:", "h", "", "", "", "", false, false},
      {"mailto:someone@example.test", "mailto", "", "", "", "", "", "someone@example.test", false, false},
      {"localhost:8080", "localhost", "", "", "", "", "", "8080", false, false},
      {"example.com", "", "", "", "example.com", "", "", "", false, false},
      {"/cdn-cgi/access/login?next=1", "", "", "", "/cdn-cgi/access/login", "next=1", "", "", false, false},
      {"//h.example/x", "", "h.example", "h.example", "/x", "", "", "", false, false},
      {"///x", "", "", "", "///x", "", "", "", false, false},
      {"https://h/p#a%23b", "https", "h", "h", "/p", "", "a#b", "", false, false},
      {"https://caf%C3%A9.test", "https", "caf%C3%A9.test", "caf%C3%A9.test", "", "", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<URL> url = parseURL(c.text);
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->hostname(), c.hostname);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->raw_query, c.query);
    EXPECT_EQ(url->fragment, c.fragment);
    EXPECT_EQ(url->opaque, c.opaque);
    EXPECT_EQ(url->has_user, c.user);
    EXPECT_EQ(url->force_query, c.force_query);
  }
}

TEST(ParseURL, RefusesMalformedText) {
  for (const char* text : {
           ":no-scheme",             // ":" before any scheme letter
           "https://exa mple.com",   // space in the host
           "https://h:80a",          // port with a letter
           "https://[::1",           // unclosed bracket
           "https://[::1]x",         // text after the bracket that is no port
           "https://ex%41mple.com",  // escaped ASCII in a host
           "https://h/%zz",          // bad escape in the path
           "https://h/#%4",          // cut escape in the fragment
           "https://a b@h",          // space in user information
           "https://h\t/",           // control character
           "1a:b",                   // colon in the first segment of a relative reference
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseURL(text));
  }
}

TEST(AccessRedirect, RecognisesTheTeamDomainAndTheAccessPath) {
  const std::string team = std::string("team.") + build::kAccessDomainSuffix;
  const std::string bare = build::kAccessDomainSuffix;
  struct Case {
    std::string location;
    bool access;
  };
  const Case cases[] = {
      {"https://" + team + "/cdn-cgi/access/login/app?kid=1", true},
      {"https://TEAM." + bare + ":443/", true},  // host compared in lower case, port ignored
      {"//" + team + "/x", true},                // scheme-relative still has a host
      {"/cdn-cgi/access/login", true},           // relative: the path alone counts
      {"https://app.example.test/cdn-cgi/access/authorized", true},
      {"/cdn-cgi%2Faccess/login", true},     // the decoded path counts
      {"https://" + bare + "/", false},      // the suffix itself is not under it
      {"https://evil" + bare + "/", false},  // no dot before the suffix
      {"https://" + bare + ".evil.test/", false},
      {"/cdn-cgi/access", false},
      {"/cdn-cgi/accessible/", false},
      {"https://other.example.test/login", false},
      {"", false},
      {"https://" + team + ":x/", false},  // does not parse
      {":/cdn-cgi/access/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(accessRedirect(c.location), c.access);
  }
}

}  // namespace
}  // namespace bk::api
