#include "net/client.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>

#include "devserver/service.h"
#include "testing/files.h"

namespace bk::net {
namespace {

// The name OpenSSL looks a certificate up by in a hashed directory.
std::string hashedName(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (certificate == nullptr) return "unreadable";
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificate));
  X509_free(certificate);
  return name;
}

// Requests trust the system's certificate authorities, or the bundle in SSL_CERT_FILE and the
// hashed directory in SSL_CERT_DIR, each in place of its system counterpart; verification of the
// chain and of the name holds whatever is set.
TEST(ClientTls, TrustsWhatTheEnvironmentNamesAndVerifiesAlways) {
  auto answer = [](const devserver::Request&) { return devserver::respond(200, "{}"); };
  devserver::Service service(answer), stranger(answer), misnamed(answer);
  ASSERT_TRUE(service.startTls());
  ASSERT_TRUE(stranger.startTls());
  ASSERT_TRUE(misnamed.startTls(0, {"elsewhere.test"}));
  testsupport::TempDir tmp;
  const std::string ca = tmp / "ca.pem", strangerCA = tmp / "stranger.pem", misnamedCA = tmp / "misnamed.pem";
  testsupport::writeFile(ca, service.caPEM());
  testsupport::writeFile(strangerCA, stranger.caPEM());
  testsupport::writeFile(misnamedCA, misnamed.caPEM());
  std::filesystem::create_directories(tmp / "hashed");
  testsupport::writeFile(tmp / ("hashed/" + hashedName(service.caPEM())), service.caPEM());

  const std::string untrusted =
      "the server's certificate was not accepted: SSL certificate problem: unable to get local issuer "
      "certificate (to trust a private certificate authority, set SSL_CERT_FILE or SSL_CERT_DIR)";
  const struct {
    const char* what;
    std::string file, dir, url;
    std::optional<std::string> failure;
  } cases[] = {
      {"bundle", ca, "", service.URL(), std::nullopt},
      {"directory", "", tmp / "hashed", service.URL(), std::nullopt},
      {"directory beside another bundle", strangerCA, tmp / "hashed", service.URL(), std::nullopt},
      {"system store", "", "", service.URL(), untrusted},
      {"another authority", strangerCA, "", service.URL(), untrusted},
      {"directory without it", "", tmp.path(), service.URL(), untrusted},
      {"name not in the certificate", misnamedCA, "", misnamed.URL(),
       "the server's certificate was not accepted: SSL: no alternative certificate subject name matches "
       "target host name '127.0.0.1'"},
      {"missing bundle", tmp / "missing.pem", "", service.URL(),
       "could not load the trusted certificates (check SSL_CERT_FILE and SSL_CERT_DIR): error setting "
       "certificate file: " +
           tmp / "missing.pem"},
  };
  for (const auto& c : cases) {
    testsupport::ScopedEnv file("SSL_CERT_FILE", c.file.empty() ? std::nullopt : std::optional(c.file));
    testsupport::ScopedEnv dir("SSL_CERT_DIR", c.dir.empty() ? std::nullopt : std::optional(c.dir));
    Client http;
    Request request;
    request.url = c.url + "/ping";
    request.maxBody = 100;
    const Response r = http.perform(request);
    EXPECT_EQ(r.failure, c.failure) << c.what;
    EXPECT_EQ(r.status, c.failure ? 0 : 200) << c.what;
  }
}

}  // namespace
}  // namespace bk::net
