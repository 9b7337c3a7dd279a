/*
 * Runs the HTTP client against local HTTPS servers to pin down which certificates it accepts and
 * the exact words it fails with. Each test starts its servers, writes certificate files into a
 * temporary directory, then walks a table of cases. A case points the environment at its files,
 * sends one request and compares both the failure text and the status. The first test covers where
 * trust comes from, a bundle or a hashed directory; the second covers what a bundle of many
 * authorities may contain and which chains it completes.
 */
#include "net/client.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>

#include "devserver/service.h"
#include "devserver/tls.h"
#include "testing/files.h"

namespace bk::net {
namespace {

// The name OpenSSL looks a certificate up by in a hashed directory.
std::string hashedName(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (certificate == nullptr) return "unreadable";
  // Eight hex digits, the ".0" and the terminating null take 11 of the 16 bytes. The suffix
  // numbers certificates whose names share a hash, and 0 is the first one tried.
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
  // The same certificate as ca.pem, under the name a directory lookup asks for. The case
  // "directory without it" points at the parent directory, where the certificate is present but
  // not under its hash, and so is not found.
  testsupport::writeFile(tmp / ("hashed/" + hashedName(service.caPEM())), service.caPEM());

  // The client's own opening, then libcurl's text, then the hint. The hint is added only for an
  // issuer that could not be established, so the wrong-name case below expects none.
  const std::string untrusted =
      "the server's certificate was not accepted: SSL certificate problem: unable to get local issuer "
      "certificate (to trust a private certificate authority, set SSL_CERT_FILE or SSL_CERT_DIR)";
  // An empty file or dir stands for a variable that the case does not set. "Directory beside
  // another bundle" shows that the two sources add up: the bundle lacks the issuer and the
  // directory supplies it.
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
    // A new client for each case: a connection kept from an earlier case would skip the handshake,
    // and with it the decision under test.
    Client http;
    Request request;
    request.url = c.url + "/ping";
    request.maxBody = 100;
    const Response r = http.perform(request);
    EXPECT_EQ(r.failure, c.failure) << c.what;
    // When the handshake fails no answer arrives, so the status stays 0.
    EXPECT_EQ(r.status, c.failure ? 0 : 200) << c.what;
  }
}

// A service over HTTPS that answers every request, with the chain the test gives it.
struct ChainService {
  // Issues a server certificate signed by the given issuer and starts the service with it.
  // Certificates in sentWith follow the leaf in the PEM text, which is how a server comes to send
  // an intermediate. The default name matches the address the tests connect to.
  ChainService(const devserver::TlsCredential& issuer, std::vector<std::string> names = {"127.0.0.1"},
               const std::string& sentWith = "")
      : service([](const devserver::Request&) { return devserver::respond(200, "{}"); }) {
    Result<devserver::TlsCredential> leaf = devserver::issueTlsServer(names, issuer);
    // The leaf is tested before it is dereferenced, so a failed issue leaves started false for the
    // test to assert on.
    started = leaf &&
              service.startTlsWith(0, {issuer.certificatePEM, leaf->certificatePEM + sentWith, leaf->keyPEM});
  }
  devserver::Service service;
  bool started = false;
};

// Failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value; the caller then goes on with an empty credential.
devserver::TlsCredential authority(const std::string& name, const devserver::TlsCredential* issuer = nullptr,
                                   devserver::TlsValidity validity = devserver::TlsValidity::kCurrent) {
  Result<devserver::TlsCredential> issued = devserver::issueTlsAuthority(name, issuer, validity);
  EXPECT_TRUE(issued) << name;
  return issued ? *issued : devserver::TlsCredential{};
}

// The bundle is read through its index; each chain gets the decision libcurl and OpenSSL reach
// when they load the whole bundle themselves.
TEST(ClientTls, ChainsAgainstABundleOfManyAuthorities) {
  // The root and its namesake share a subject name but are issued separately, so finding an issuer
  // by name alone is not enough: the certificate that really signed the leaf must be picked.
  const devserver::TlsCredential root = authority("Chain Root"), namesake = authority("Chain Root"),
                                 intermediate = authority("Chain Intermediate", &root),
                                 expired =
                                     authority("Expired Root", nullptr, devserver::TlsValidity::kExpired);
  std::string others;
  for (int i = 0; i < 5; ++i) others += authority("Other Root " + std::to_string(i)).certificatePEM;
  // A block with a character base64 does not have, among good ones.
  std::string damaged = authority("Damaged Root").certificatePEM;
  // The first line break ends the BEGIN line, so this overwrites the tenth character of the base64
  // text and leaves both marker lines intact.
  damaged[damaged.find('\n') + 10] = '!';

  // The intermediate is never put in a bundle; only throughIntermediate sends it, so that chain
  // has to be joined from the server's part and the root in the file.
  ChainService direct(root), throughIntermediate(intermediate, {"127.0.0.1"}, intermediate.certificatePEM),
      fromNamesake(namesake), fromExpired(expired), misnamed(root, {"elsewhere.test"});
  for (const ChainService* s : {&direct, &throughIntermediate, &fromNamesake, &fromExpired, &misnamed}) {
    ASSERT_TRUE(s->started);
  }

  testsupport::TempDir tmp;
  // Writes a bundle and returns its path, so that the table can create its files inside its own
  // initializers. Each call needs a name of its own, since the files must all last until the loop
  // runs.
  auto bundle = [&](const std::string& name, const std::string& text) {
    testsupport::writeFile(tmp / name, text);
    return tmp / name;
  };
  // Appended by hand: a comment before it, no line break after it.
  const std::string appended = others + "# added for the chain tests\r\n" +
                               root.certificatePEM.substr(0, root.certificatePEM.size() - 1);
  const std::string withRoot = bundle("with-root.pem", appended);
  const std::string untrusted =
      "the server's certificate was not accepted: SSL certificate problem: unable to get local issuer "
      "certificate (to trust a private certificate authority, set SSL_CERT_FILE or SSL_CERT_DIR)";
  // Cases append the path of their bundle. A damaged block fails the whole file even though the
  // right root follows it, and an empty bundle is an error too, not a list that trusts nobody.
  const std::string unreadable =
      "could not load the trusted certificates (check SSL_CERT_FILE and SSL_CERT_DIR): error setting "
      "certificate file: ";
  const struct {
    const char* what;
    std::string file;
    // A reference, since the servers above are already running and outlive the table.
    const ChainService& server;
    std::optional<std::string> failure;
  } cases[] = {
      {"root in the bundle", withRoot, direct, std::nullopt},
      {"through an intermediate the server sends", withRoot, throughIntermediate, std::nullopt},
      {"two roots of one name, the signer second",
       bundle("namesakes.pem", others + root.certificatePEM + namesake.certificatePEM), fromNamesake,
       std::nullopt},
      {"two roots of one name, the signer first",
       bundle("namesakes-first.pem", namesake.certificatePEM + root.certificatePEM + others), direct,
       std::nullopt},
      {"only the namesake", bundle("namesake.pem", others + namesake.certificatePEM), direct, untrusted},
      {"unknown authority", bundle("others.pem", others), direct, untrusted},
      {"expired root", bundle("expired.pem", others + expired.certificatePEM), fromExpired,
       "the server's certificate was not accepted: SSL certificate problem: certificate has expired"},
      {"wrong host name", withRoot, misnamed,
       "the server's certificate was not accepted: SSL: no alternative certificate subject name matches "
       "target "
       "host name '127.0.0.1'"},
      {"damaged block among good ones", bundle("damaged.pem", others + damaged + root.certificatePEM), direct,
       unreadable + tmp / "damaged.pem"},
      {"empty bundle", bundle("empty.pem", ""), direct, unreadable + tmp / "empty.pem"},
      {"missing bundle", tmp / "missing.pem", direct, unreadable + tmp / "missing.pem"},
  };
  for (const auto& c : cases) {
    testsupport::ScopedEnv file("SSL_CERT_FILE", c.file);
    // Several cases share the server called direct, so each needs a fresh connection to be judged
    // against its own bundle.
    Client http;
    Request request;
    request.url = c.server.service.URL() + "/ping";
    request.maxBody = 100;
    const Response r = http.perform(request);
    EXPECT_EQ(r.failure, c.failure) << c.what;
    EXPECT_EQ(r.status, c.failure ? 0 : 200) << c.what;
  }
}

}  // namespace
}  // namespace bk::net
