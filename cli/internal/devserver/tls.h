// HTTPS for the stand-in service: a throwaway certificate authority, made fresh at each start,
// and a server certificate it issued for loopback names. Clients trust the authority through
// SSL_CERT_FILE (its certificate) or SSL_CERT_DIR; nothing is stored on disk.
#pragma once

#include <span>
#include <string>

#include "errors/errors.h"

namespace bk::devserver {

struct TlsIdentity {
  std::string caPEM;           // the authority's certificate
  std::string certificatePEM;  // the server's certificate, issued by the authority
  std::string keyPEM;          // the server's private key
};

// A new authority and a server certificate for `names`: IP addresses ("127.0.0.1", "::1") become
// IP entries of the subject alternative name, anything else a DNS entry. Valid from an hour ago
// for a week.
Result<TlsIdentity> issueTlsIdentity(std::span<const std::string> names);

}  // namespace bk::devserver
