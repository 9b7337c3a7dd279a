#include "release/key_file.h"

#include <gtest/gtest.h>

#include "devserver/forge/forge.h"
#include "testing/files.h"

namespace bk::release {
namespace {

// RFC 8410, section 10.3: an Ed25519 private key and its public key.
constexpr std::string_view kRfcKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
    "-----END PRIVATE KEY-----\n";
constexpr std::string_view kRfcPublic = "Gb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=";

TEST(KeyFile, ReadsTheStandardFormAndWritesItBack) {
  auto key = parseKeyFile(kRfcKey);
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(publicKeyText(key->get()), kRfcPublic);
  EXPECT_EQ(keyFileText(key->get()), kRfcKey);
  // Line breaks of either kind, and blank lines around the block.
  std::string crlf;
  for (const char c : kRfcKey) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto again = parseKeyFile("\n" + crlf + "\n");
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(publicKeyText(again->get()), kRfcPublic);
}

TEST(KeyFile, RefusesAnythingButAnEd25519PrivateKey) {
  const std::string x25519 = keyFileText(devserver::newX25519Key().get());
  const std::string body = "MC4CAQAwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"an X25519 key", x25519},
      {"a public key",
       "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n-----END "
       "PUBLIC KEY-----\n"},
      {"no end line", "-----BEGIN PRIVATE KEY-----\n" + body},
      {"text before", "key:\n" + std::string(kRfcKey)},
      {"text after", std::string(kRfcKey) + "more\n"},
      {"broken base64", "-----BEGIN PRIVATE KEY-----\n" + body.substr(1) + "-----END PRIVATE KEY-----\n"},
      {"one byte short",
       "-----BEGIN PRIVATE KEY-----\n" + body.substr(0, 60) + "dVg=\n-----END PRIVATE KEY-----\n"},
  };
  for (const auto& c : cases) {
    auto key = parseKeyFile(c.text);
    ASSERT_FALSE(key) << c.what;
    EXPECT_EQ(key.error().message(), "not an Ed25519 private key in PEM form (-----BEGIN PRIVATE KEY-----)")
        << c.what;
  }
}

TEST(KeyFile, ANewKeyIsWrittenPrivatelyAndNeverOverwritten) {
  testsupport::TempDir dir;
  const std::string path = dir / "release.pem";
  auto published = writeNewKeyFile(path);
  ASSERT_TRUE(published) << published.error().message();
  EXPECT_EQ(testsupport::modeOf(path), 0600u);
  EXPECT_EQ(testsupport::listDir(dir.path()), std::vector<std::string>{"release.pem"});
  auto key = readKeyFile(path);
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(publicKeyText(key->get()), *published);

  const std::string before = testsupport::readFile(path);
  auto again = writeNewKeyFile(path);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), path + " already exists; a release key is never overwritten");
  EXPECT_EQ(testsupport::readFile(path), before);

  testsupport::writeFile(dir / "other.pem", "-----BEGIN PRIVATE KEY-----\n");
  auto bad = readKeyFile(dir / "other.pem");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            dir / "other.pem" + ": not an Ed25519 private key in PEM form (-----BEGIN PRIVATE KEY-----)");
}

}  // namespace
}  // namespace bk::release
