// PKCS#8 private keys (RFC 5208, RFC 8410) of the two curves the client uses.
#pragma once

#include <cstdint>
#include <span>

#include "crypto/curve_key.h"

namespace bk::crypto {

// An X25519 or Ed25519 private key in PKCS#8 DER; null for another algorithm, parameters after the
// algorithm, a key that is not an OCTET STRING of 32 bytes, DER that does not parse, or bytes after
// its end. Attributes are allowed (and skipped) as OpenSSL's reader allows them.
PrivateKey parsePkcs8(std::span<const uint8_t> der);

}  // namespace bk::crypto
