// The trusted certificates of one TLS connection, as libcurl would set them from a bundle file
// and a hashed directory, except that the bundle is indexed by subject (net/trust_index.h) and a
// certificate is decoded only when a chain asks for its subject. OpenSSL still builds and checks
// every chain.
#pragma once

#include <openssl/x509_vfy.h>

#include <cstddef>
#include <string>

#include "errors/errors.h"

namespace bk::net {

// A bundle larger than this is refused rather than read.
constexpr size_t kMaxTrustBundle = size_t{64} << 20;

// Adds to `store` the certificates of the PEM bundle `file` and of the hashed directory `dir`
// (either empty for none), the bundle asked first. A bundle the index does not read exactly as
// OpenSSL would is loaded whole by OpenSSL instead. Errors are libcurl's words for the same
// failures, or the bundle's size.
Status trustCertificates(X509_STORE* store, const std::string& file, const std::string& dir);

}  // namespace bk::net
