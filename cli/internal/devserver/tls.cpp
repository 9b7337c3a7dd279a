/*
 * Issues short-lived X.509 certificates with fresh P-256 keys: authorities, server certificates,
 * and a ready pair of both. Credentials pass from one step to the next as PEM text, so issue reads
 * the issuer back from its PEM, has makeCertificate fill in and sign the new certificate, and
 * encodes the result again. Without an issuer the new key signs its own certificate. A failure at
 * any OpenSSL step becomes a null pointer or an empty string inside and an Error at the outside.
 */
#include "devserver/tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace bk::devserver {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

constexpr long kHour = 60 * 60;

bool isAddress(const std::string& name) {
  unsigned char address[16];
  return inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
}

// The context gives the values their meaning: hash takes a digest of the certificate's own public
// key, and keyid copies the issuer's key identifier. The public key must therefore be set before
// this is called.
bool addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed on success and failure alike.
  X509_EXTENSION_free(extension);
  return added;
}

bool setRandomSerial(X509* certificate) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7f;  // a positive number
  std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(bytes, sizeof bytes, nullptr), BN_free);
  return number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate)) != nullptr;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as `issuer` (itself when null),
// valid from `notBefore` to `notAfter` seconds from now.
Certificate makeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                            const std::vector<std::pair<int, std::string>>& extensions, long notBefore,
                            long notAfter) {
  Certificate certificate(X509_new(), X509_free);
  if (!certificate) return certificate;
  X509* c = certificate.get();
  X509_NAME* name = X509_get_subject_name(c);
  // name points into the certificate, so adding the entry changes it in place. That must come
  // before the issuer name is set, since a self-signed certificate copies its own subject there.
  // The chain stops at the first failing call, for example on a common name over the 64 characters
  // OpenSSL allows.
  const bool built = X509_set_version(c, X509_VERSION_3) == 1 && setRandomSerial(c) &&
                     X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                                reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                                -1, -1, 0) == 1 &&
                     X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1 &&
                     X509_gmtime_adj(X509_getm_notBefore(c), notBefore) != nullptr &&
                     X509_gmtime_adj(X509_getm_notAfter(c), notAfter) != nullptr &&
                     X509_set_pubkey(c, key) == 1;
  if (!built) return Certificate(nullptr, X509_free);
  for (const auto& [nid, value] : extensions) {
    if (!addExtension(c, issuer != nullptr ? issuer : c, nid, value)) return Certificate(nullptr, X509_free);
  }
  // Signing comes last because the signature covers the fields and extensions set above. The call
  // returns the signature's size, or 0 on failure.
  if (X509_sign(c, issuerKey, EVP_sha256()) == 0) return Certificate(nullptr, X509_free);
  return certificate;
}

// Lends write a memory BIO and returns what it collected, or an empty string on failure, which
// issue tests for. The data belongs to the BIO, so it is copied out before the BIO is freed.
template <class Write>
std::string pem(Write write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || !write(bio.get())) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

std::string alternativeNamesOf(std::span<const std::string> names) {
  std::string alternativeNames;
  for (const std::string& n : names) {
    if (!alternativeNames.empty()) alternativeNames += ",";
    alternativeNames += (isAddress(n) ? "IP:" : "DNS:") + n;
  }
  return alternativeNames;
}

// The order counts: a self-signed certificate takes its authority identifier from its own subject
// identifier, which must already have been added.
const std::vector<std::pair<int, std::string>> kAuthorityExtensions = {
    {NID_basic_constraints, "critical,CA:TRUE"},
    {NID_key_usage, "critical,keyCertSign,cRLSign"},
    {NID_subject_key_identifier, "hash"},
    {NID_authority_key_identifier, "keyid:always"}};

std::vector<std::pair<int, std::string>> serverExtensions(std::span<const std::string> names) {
  return {{NID_basic_constraints, "critical,CA:FALSE"},
          {NID_key_usage, "critical,digitalSignature"},
          {NID_ext_key_usage, "serverAuth"},
          {NID_subject_alt_name, alternativeNamesOf(names)},
          {NID_subject_key_identifier, "hash"},
          {NID_authority_key_identifier, "keyid:always"}};
}

std::string certificatePEM(X509* certificate) {
  return pem([&](BIO* b) { return PEM_write_bio_X509(b, certificate) == 1; });
}

// No cipher or password is given, so the key is written unencrypted and issue can read it back
// without a prompt.
std::string keyPEM(EVP_PKEY* key) {
  return pem(
      [&](BIO* b) { return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr) == 1; });
}

template <class T, class Read>
std::unique_ptr<T, void (*)(T*)> readPEM(const std::string& text, Read read, void (*release)(T*)) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                BIO_free);
  return {bio ? read(bio.get(), nullptr, nullptr, nullptr) : nullptr, release};
}

// A certificate for a new key, issued by `issuer` (self-signed when null).
Result<TlsCredential> issue(const std::string& commonName, const TlsCredential* issuer,
                            const std::vector<std::pair<int, std::string>>& extensions, long notBefore,
                            long notAfter) {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) return Error("could not make a TLS key");
  auto issuerCertificate = readPEM<X509>(issuer ? issuer->certificatePEM : "", PEM_read_bio_X509, X509_free);
  auto issuerKey = readPEM<EVP_PKEY>(issuer ? issuer->keyPEM : "", PEM_read_bio_PrivateKey, EVP_PKEY_free);
  if (issuer != nullptr && (!issuerCertificate || !issuerKey)) return Error("could not read the issuer back");
  Certificate certificate =
      makeCertificate(commonName, key.get(), issuerCertificate.get(), issuer ? issuerKey.get() : key.get(),
                      extensions, notBefore, notAfter);
  if (!certificate) return Error("could not issue the certificate of " + commonName);
  TlsCredential issued{certificatePEM(certificate.get()), keyPEM(key.get())};
  if (issued.certificatePEM.empty() || issued.keyPEM.empty()) {
    return Error("could not encode the certificate of " + commonName);
  }
  return issued;
}

}  // namespace

// With kExpired the certificate was valid from 14 to 7 days ago; otherwise it runs from one hour
// ago to 7 days ahead, which tolerates a client clock slightly behind. A non-null issuer makes
// this an intermediate authority.
Result<TlsCredential> issueTlsAuthority(const std::string& commonName, const TlsCredential* issuer,
                                        TlsValidity validity) {
  const bool expired = validity == TlsValidity::kExpired;
  return issue(commonName, issuer, kAuthorityExtensions, expired ? -14 * 24 * kHour : -kHour,
               expired ? -7 * 24 * kHour : 7 * 24 * kHour);
}

// The first name also becomes the common name, so an empty list is refused before front() is
// called.
Result<TlsCredential> issueTlsServer(std::span<const std::string> names, const TlsCredential& issuer) {
  if (names.empty()) return Error("a server certificate needs at least one name");
  return issue(names.front(), &issuer, serverExtensions(names), -kHour, 7 * 24 * kHour);
}

Result<TlsIdentity> issueTlsIdentity(std::span<const std::string> names) {
  // Each authority has a name of its own, so that trusting one never stands in for another.
  unsigned char tag[4];
  if (RAND_bytes(tag, sizeof tag) != 1) return Error("could not make the stand-in service's TLS keys");
  char caName[64];
  // The fixed text has 35 characters and the tag adds 8 hex digits, 43 in all, which fits the
  // buffer with its terminator.
  std::snprintf(caName, sizeof caName, "brindlekeep-devserver throwaway CA %02x%02x%02x%02x", tag[0], tag[1],
                tag[2], tag[3]);
  Result<TlsCredential> ca = issueTlsAuthority(caName, nullptr);
  if (!ca) return std::move(ca).error();
  Result<TlsCredential> server = issueTlsServer(names, *ca);
  if (!server) return std::move(server).error();
  // The authority's private key is left behind here, so a caller cannot issue anything more under
  // this authority.
  return TlsIdentity{std::move(ca->certificatePEM), std::move(server->certificatePEM),
                     std::move(server->keyPEM)};
}

}  // namespace bk::devserver
