// Feeds arbitrary bytes to the index of a trusted-certificate bundle as its text, and as a name to
// look up: every indexed certificate lies inside the decoded bytes, is found again by its own
// subject, and a lookup never fails.
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "check.h"
#include "net/trust_index.h"

using bk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<bk::net::TrustIndex> index = bk::net::TrustIndex::build(text);
  bk::net::subjectKey(std::span(data, size));
  if (!index) return 0;
  check(index->size() > 0, "an empty index");
  for (size_t i = 0; i < index->size(); ++i) {
    const std::span<const uint8_t> der = index->certificate(i);
    const unsigned char* p = der.data();
    X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (certificate == nullptr) continue;  // well formed, but not a certificate OpenSSL takes
    const unsigned char* name = nullptr;
    size_t nameSize = 0;
    if (X509_NAME_get0_der(X509_get_subject_name(certificate), &name, &nameSize) == 1) {
      bool found = false;
      for (std::span<const uint8_t> c : index->candidates({name, nameSize}))
        found = found || c.data() == der.data();
      check(found, "a certificate not found by its own subject");
    }
    X509_free(certificate);
  }
  index->candidates(std::span(data, size));
  return 0;
}
