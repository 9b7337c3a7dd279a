// HTTPS through brindlekeep.exe under wine: WinHTTP trusts the Windows certificate store, so the
// stand-in's throwaway authorities are added to the wine prefix's store (trust_ca_win32.cpp) and
// taken out again at the end.
#include <filesystem>

#include <gmock/gmock.h>

#include "devserver/service.h"
#include "devserver/tls.h"
#include "e2e/harness.h"

namespace bk::e2e {
namespace {

class HttpsOnWindows : public BinaryTest {
 protected:
  HttpsOnWindows() : BinaryTest(Transport::kTls) {}

  void SetUp() override {
    if (!underWine()) GTEST_SKIP() << "the Windows program only, under wine";
    const std::string probe = testVariable("BK_E2E_WINDOWS_CHILD");
    ASSERT_FALSE(probe.empty()) << "BK_E2E_WINDOWS_CHILD names no child program";
    trustHelper = (std::filesystem::path(probe).parent_path() / "trust_ca.exe").string();
    BinaryTest::SetUp();
    env.erase("SSL_CERT_FILE");  // WinHTTP reads the system's store only
    trust(server.caPEM());
  }

  void TearDown() override {
    for (const std::string& pem : trusted) change("remove", pem);
  }

  // Puts an authority into the current user's trusted roots of the wine prefix.
  void trust(const std::string& pem) {
    change("add", pem);
    trusted.push_back(pem);
  }

  void change(const char* how, const std::string& pem) {
    const std::string file = root / ("ca-" + std::to_string(changes++) + ".pem");
    testsupport::writeFile(file, pem);
    const std::vector<std::string> command = brindlekeepCommand();
    const Outcome o = runProgram(command.front(), {trustHelper, how, shownPath(file)}, env, "", work);
    EXPECT_EQ(o.code, 0) << how << ": " << o.err;
  }

  std::string trustHelper;
  std::vector<std::string> trusted;
  int changes = 0;
};

// Wine's name check knows DNS names only, not the IP address entries the stand-in's certificates
// also carry: the tests name the server `localhost`.
std::string localhost(int port) { return "https://localhost:" + std::to_string(port); }

devserver::TlsCredential authority(const std::string& name, const devserver::TlsCredential* issuer = nullptr,
                                   devserver::TlsValidity validity = devserver::TlsValidity::kCurrent) {
  Result<devserver::TlsCredential> issued = devserver::issueTlsAuthority(name, issuer, validity);
  EXPECT_TRUE(issued) << name;
  return issued ? *issued : devserver::TlsCredential{};
}

// A service that answers every request, with a certificate for `names` from `issuer`, sending
// `sentWith` after it.
struct ChainService {
  explicit ChainService(const devserver::TlsCredential& issuer,
                        std::vector<std::string> names = {"127.0.0.1", "localhost"},
                        const std::string& sentWith = "")
      : service([](const devserver::Request&) { return devserver::respond(200, "{}"); }) {
    Result<devserver::TlsCredential> leaf = devserver::issueTlsServer(names, issuer);
    started = leaf &&
              service.startTlsWith(0, {issuer.certificatePEM, leaf->certificatePEM + sentWith, leaf->keyPEM});
  }
  devserver::Service service;
  bool started = false;
};

TEST_F(HttpsOnWindows, AGoodChainSignsInAndReads) {
  devserver::World& w = server.world();
  const devserver::UserRef me = w.addUser("me@example.test", "Me");
  const devserver::ProjectRef web = w.addPersonalProject("Web App", me);
  const devserver::EnvRef dev = w.addEnvironment(web, "development");
  w.Grant(dev, me, me);
  w.addItem(dev, "API_KEY", "dev-key");
  w.auto_approve_user = me.id;
  Outcome o = run({"login", "--server", localhost(server.port()), "--no-browser"});
  ASSERT_EQ(o.code, 0) << o.err;
  o = run({"get", "API_KEY", "--project", "web-app", "--env", "development"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "dev-key\n");
  EXPECT_EQ(o.err, "");
}

// An unknown authority, a certificate for another name and an expired intermediate authority each
// stop the first request, and nothing is saved.
TEST_F(HttpsOnWindows, UnknownExpiredOrMisnamedCertificatesAreRefused) {
  const devserver::TlsCredential root = authority("Windows Test Root"), stranger = authority("Stranger Root"),
                                 expired = authority("Expired Intermediate", &root,
                                                     devserver::TlsValidity::kExpired);
  trust(root.certificatePEM);
  ChainService unknown(stranger), misnamed(root, {"elsewhere.test"}),
      lapsed(expired, {"127.0.0.1", "localhost"}, expired.certificatePEM);
  const std::string refused = "the server's certificate was not accepted: ";
  const struct {
    const char* what;
    const ChainService& server;
    std::string why;  // as Windows says it
  } cases[] = {
      {"unknown authority", unknown,
       refused +
           "it was not issued by a trusted certificate authority (to trust a private certificate authority, "
           "add it to the Windows certificate store)"},
      {"another name", misnamed, refused + "it is not for host 'localhost'"},
      {"expired", lapsed, refused + "it has expired or is not yet valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.server.started);
    const std::string url = localhost(c.server.service.port());
    const Outcome o = run({"login", "--server", url, "--no-browser"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    // Wine's WinHTTP never says what was wrong with a certificate (README).
    const std::string prefix = "brindlekeep: could not reach " + url + " (given with --server): ";
    EXPECT_THAT(o.err,
                testing::AnyOf(testing::Eq(prefix + c.why + "\n"),
                               testing::Eq(prefix + "could not set up a secure connection to localhost\n")));
    EXPECT_FALSE(testsupport::exists(config + "/credentials.json"));
  }
  // The same authority and name with a current chain get past TLS (the service answers "{}" to
  // everything): the refusals above are the certificates' own.
  ChainService fine(root);
  ASSERT_TRUE(fine.started);
  const Outcome reached = run({"login", "--server", localhost(fine.service.port()), "--no-browser"});
  EXPECT_EQ(reached.err.find("secure connection"), std::string::npos) << reached.err;
  EXPECT_EQ(reached.err.find("certificate"), std::string::npos) << reached.err;
}

}  // namespace
}  // namespace bk::e2e
