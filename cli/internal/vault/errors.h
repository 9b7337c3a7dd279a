// The vault's fixed error texts. They never say which check failed and never carry key material.
#pragma once

#include <string_view>

#include "errors/errors.h"

namespace bk::vault {

inline constexpr std::string_view kDecryptionFailed = "vault: decryption failed";
inline constexpr std::string_view kSignatureVerificationFailed = "vault: signature verification failed";
inline constexpr std::string_view kServerKeysDoNotMatch = "vault: server keys do not match the vault";
inline constexpr std::string_view kInvalidSigningKey = "vault: invalid signing key";

inline Error decryptionFailed() { return Error(std::string(kDecryptionFailed)); }
inline Error signatureVerificationFailed() { return Error(std::string(kSignatureVerificationFailed)); }
inline Error serverKeysDoNotMatch() { return Error(std::string(kServerKeysDoNotMatch)); }
inline Error invalidSigningKey() { return Error(std::string(kInvalidSigningKey)); }

// Stops the program: a condition that validated input cannot reach.
[[noreturn]] void programmingError(const char* message);

}  // namespace bk::vault
