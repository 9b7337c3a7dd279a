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
  std::string certificatePEM;  // the server's certificate, issued by the authority, then any it sends with it
  std::string keyPEM;          // the server's private key
};

// A certificate and its private key, for tests that build chains of their own.
struct TlsCredential {
  std::string certificatePEM;
  std::string keyPEM;
};

enum class TlsValidity { kCurrent, kExpired };

// A certificate authority named `commonName`: self-signed when `issuer` is null, else issued by it.
// A current one is valid from an hour ago for a week; an expired one ended a week ago.
Result<TlsCredential> issueTlsAuthority(const std::string& commonName, const TlsCredential* issuer,
                                        TlsValidity validity = TlsValidity::kCurrent);

// A server certificate for `names` (as issueTlsIdentity names them) issued by `issuer`.
Result<TlsCredential> issueTlsServer(std::span<const std::string> names, const TlsCredential& issuer);

// A new authority and a server certificate for `names`: IP addresses ("127.0.0.1", "::1") become
// IP entries of the subject alternative name, anything else a DNS entry. Valid from an hour ago
// for a week.
Result<TlsIdentity> issueTlsIdentity(std::span<const std::string> names);

}  // namespace bk::devserver
