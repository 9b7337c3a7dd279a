// The release-signing key as a maintainer keeps it: an Ed25519 private key in a PEM file
// ("-----BEGIN PRIVATE KEY-----", PKCS#8), the form `openssl genpkey -algorithm ed25519` writes.
#pragma once

#include <string>
#include <string_view>

#include "crypto/curve_key.h"
#include "errors/errors.h"

namespace bk::release {

// The PEM text of an Ed25519 private key. The caller wipes it.
std::string keyFileText(const crypto::CurveKey* key);

// The Ed25519 key of a PEM text; an error that never quotes the text otherwise.
Result<crypto::PrivateKey> parseKeyFile(std::string_view text);

// A new key pair: the private key written to `path`, readable only by this user (an existing file
// there is refused, never replaced), and its public half returned in the form the build's list of
// trusted release keys takes (standard base64 of the 32 bytes).
Result<std::string> writeNewKeyFile(const std::string& path);

Result<crypto::PrivateKey> readKeyFile(const std::string& path);

// Standard base64 of the 32-byte public key.
std::string publicKeyText(const crypto::CurveKey* key);

}  // namespace bk::release
