// The standard primitives every format is built from. They live in crypto/ (over libgcrypt); the
// vault names them as its own so that its formats read as the documents that define them.
#pragma once

#include <cstddef>

#include "crypto/aes_gcm.h"
#include "crypto/curve_key.h"
#include "crypto/hmac.h"
#include "crypto/pkcs8.h"
#include "crypto/random.h"
#include "crypto/sha256.h"
#include "vault/secret_bytes.h"

namespace bk::vault {

inline constexpr size_t kKeySize = 32;

using crypto::AesGcm;
using crypto::CurveKey;
using crypto::Digest;
using crypto::PrivateKey;
using crypto::PublicKeyBytes;

using crypto::ed25519PublicKey;
using crypto::hkdfExpand;
using crypto::hkdfExtract;
using crypto::hkdfSha256;
using crypto::hmacSha256;
using crypto::isEd25519;
using crypto::isX25519;
using crypto::parsePkcs8;
using crypto::randomBytes;
using crypto::rawPrivateKey;
using crypto::x25519;
using crypto::x25519PrivateKey;
using crypto::x25519PublicKey;

}  // namespace bk::vault
