/*
 * Checks the bundle index against OpenSSL's own behaviour, with authorities issued during the run
 * and names built by hand. The tests go from name keys alone, to which bundles are indexed or
 * refused whole, to lookup in a large bundle, and end with the size limit of trustCertificates.
 * The helpers return PEM text, owned names and borrowed DER spans, so a span must not outlive the
 * name or certificate it came from.
 */
#include "net/trust_index.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>

#include "devserver/tls.h"
#include "net/trust_store.h"
#include "testing/files.h"

namespace bk::net {
namespace {

std::string authorityPEM(const std::string& name) {
  // ASSERT macros need a function returning void, so a failed issue is recorded with EXPECT and
  // the caller goes on with an empty string.
  Result<devserver::TlsCredential> issued = devserver::issueTlsAuthority(name, nullptr);
  EXPECT_TRUE(issued) << name;
  return issued ? issued->certificatePEM : "";
}

using Name = std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>;

// A name of (attribute, string type, value) entries, each its own relative name.
Name makeName(std::initializer_list<std::tuple<const char*, int, const char*>> entries) {
  Name name(X509_NAME_new(), X509_NAME_free);
  // A length of -1 reads the value up to its null, a position of -1 appends, and a set of 0 starts
  // a new relative name, so entries keep the order given.
  for (const auto& [field, type, value] : entries) {
    // A V_ASN1_ type keeps the bytes as they are, in that string type.
    X509_NAME_add_entry_by_txt(name.get(), field, type, reinterpret_cast<const unsigned char*>(value), -1, -1,
                               0);
  }
  return name;
}

std::span<const uint8_t> derOf(const X509_NAME* name) {
  // If OpenSSL cannot encode the name, these starting values make the result an empty span.
  const unsigned char* der = nullptr;
  size_t size = 0;
  X509_NAME_get0_der(name, &der, &size);
  return {der, size};
}

// Names OpenSSL compares equal share a key; most others do not.
TEST(TrustIndex, SubjectKeysFollowOpenSslsComparison) {
  const struct {
    const char* what;
    Name a, b;
  } cases[] = {
      {"letter case, spaces and string type",
       makeName({{"C", V_ASN1_PRINTABLESTRING, "DE"}, {"CN", V_ASN1_PRINTABLESTRING, "Example  Root CA "}}),
       makeName({{"C", V_ASN1_PRINTABLESTRING, "de"}, {"CN", V_ASN1_UTF8STRING, "example root ca"}})},
      {"another value", makeName({{"CN", V_ASN1_UTF8STRING, "Root A"}}),
       makeName({{"CN", V_ASN1_UTF8STRING, "Root B"}})},
      {"another attribute", makeName({{"CN", V_ASN1_UTF8STRING, "Root"}}),
       makeName({{"O", V_ASN1_UTF8STRING, "Root"}})},
      {"another order", makeName({{"O", V_ASN1_UTF8STRING, "x"}, {"CN", V_ASN1_UTF8STRING, "y"}}),
       makeName({{"CN", V_ASN1_UTF8STRING, "y"}, {"O", V_ASN1_UTF8STRING, "x"}})},
  };
  for (const auto& c : cases) {
    const std::optional<uint64_t> a = subjectKey(derOf(c.a.get())), b = subjectKey(derOf(c.b.get()));
    ASSERT_TRUE(a && b) << c.what;
    // OpenSSL's comparison supplies the expected result. Both names of the first row reduce to
    // "de" and "examplerootca", so their keys match. Unequal names may share a key too, for
    // instance when they differ only in characters outside ASCII, so such a pair would fail here.
    EXPECT_EQ(*a == *b, X509_NAME_cmp(c.a.get(), c.b.get()) == 0) << c.what;
  }
  EXPECT_FALSE(subjectKey(std::span<const uint8_t>()));
  // A complete DER integer, so it is refused for its tag and not for being cut short.
  const uint8_t notAName[] = {0x02, 0x01, 0x00};
  EXPECT_FALSE(subjectKey(notAName));
}

// Either every certificate of the bundle is indexed, or none and OpenSSL reads the file itself.
TEST(TrustIndex, IndexesCleanBundlesAndLeavesTheRestToOpenSsl) {
  const std::string a = authorityPEM("Index A"), b = authorityPEM("Index B");
  std::string badCharacter = b, cutShort = b, badDer = b;
  // This is the fifth character of the first base64 line: the fast loop takes one group of four,
  // then the slower loop refuses the second.
  badCharacter[badCharacter.find('\n') + 5] = '*';
  cutShort.erase(cutShort.find("-----END"));
  // "AAAA" decodes to three zero bytes, so the base64 stays valid and the refusal comes from the
  // DER check, which needs a sequence tag first.
  badDer.replace(badDer.find('\n') + 1, 4, "AAAA");
  std::string crlf;
  for (char ch : a) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const struct {
    const char* what;
    std::string bundle;
    size_t indexed;  // 0: left to OpenSSL
  } cases[] = {
      {"two blocks", a + b, 2},
      {"text between blocks, no final line break", "# roots\n" + a + "\nlabel\n" + b.substr(0, b.size() - 1),
       2},
      {"line breaks of two characters", crlf + b, 2},
      {"one base64 line",
       "-----BEGIN CERTIFICATE-----\n" +
           [&] {
             std::string body = a.substr(a.find('\n') + 1);
             body.erase(body.find("-----END"));
             std::erase(body, '\n');
             return body;
           }() +
           "\n-----END CERTIFICATE-----\n",
       1},
      {"a damaged block among good ones", a + badCharacter + b, 0},
      {"a block without its end", a + cutShort, 0},
      {"base64 that is not a certificate", a + badDer, 0},
      {"another kind of block", a + "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n", 0},
      {"a header", "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n" + a.substr(a.find('\n') + 1), 0},
      {"empty", "", 0},
      {"text only", "no certificates here\n", 0},
  };
  for (const auto& c : cases) {
    const std::optional<TrustIndex> index = TrustIndex::build(c.bundle);
    // An index that was built has at least one entry, so 0 can only mean a refusal.
    EXPECT_EQ(index ? index->size() : 0, c.indexed) << c.what;
  }
}

// A chain's question finds every certificate of that subject and no other, however large the bundle.
TEST(TrustIndex, FindsEveryCertificateOfASubject) {
  const std::string first = authorityPEM("Shared Name"), second = authorityPEM("Shared Name");
  std::string filler;
  for (int i = 0; i < 20; ++i) filler += authorityPEM("Filler " + std::to_string(i));
  // Several megabytes: the same twenty many times over.
  std::string bundle = first;
  // One certificate, 200 times 20 fillers and one more make 4002, which puts the second match at
  // index 4001.
  for (int i = 0; i < 200; ++i) bundle += filler;
  bundle += second;
  ASSERT_GT(bundle.size(), size_t{2} << 20);
  const std::optional<TrustIndex> index = TrustIndex::build(bundle);
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), 4002u);

  BIO* bio = BIO_new_mem_buf(first.data(), static_cast<int>(first.size()));
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(certificate, nullptr);
  const std::vector<std::span<const uint8_t>> found =
      index->candidates(derOf(X509_get_subject_name(certificate)));
  // The name's DER belongs to the certificate, so this waits until the lookup is done; the spans
  // found point into the index and stay valid.
  X509_free(certificate);
  ASSERT_EQ(found.size(), 2u);
  // Comparing addresses shows that the spans are views of the index's own bytes, in bundle order.
  EXPECT_EQ(found[0].data(), index->certificate(0).data());
  EXPECT_EQ(found[1].data(), index->certificate(4001).data());
  EXPECT_TRUE(index->candidates(derOf(makeName({{"CN", V_ASN1_UTF8STRING, "Nobody"}}).get())).empty());
}

// A bundle past the limit is refused with its name, before anything is decoded.
TEST(TrustStore, RefusesAnOversizedBundle) {
  testsupport::TempDir tmp;
  const std::string huge = tmp / "huge.pem";
  testsupport::writeFile(huge, authorityPEM("Huge"));
  // The file still starts with a valid certificate, so its size is the only reason to refuse it.
  std::filesystem::resize_file(huge, kMaxTrustBundle + 1);
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  const Status s = trustCertificates(store.get(), huge, "");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), huge + " is larger than 64 MiB");
}

}  // namespace
}  // namespace bk::net
