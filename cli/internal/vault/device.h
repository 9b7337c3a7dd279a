// The two sign-in operations of the vault: the short code the user compares between terminal and
// browser, and opening the keys the browser sealed to this device.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "vault/primitives.h"
#include "vault/secret_bytes.h"

namespace bk::vault {

// A fresh X25519 key pair for one sign-in, from the cryptographic random source. The only key the
// client ever generates; its public half is vault::x25519PublicKey(key.get()).
PrivateKey newDeviceKey();

// Nine characters: four of the 32-letter alphabet, "-", four more; from the device public key alone.
std::string deviceCode(std::span<const uint8_t> device_public_key);

// The private-key document sealed to the device for sign-in request `request_id`; the error of Open.
Result<SecretBytes> openDeviceKeys(const CurveKey* device_private_key, std::string_view request_id,
                                   std::string_view sealed);

}  // namespace bk::vault
