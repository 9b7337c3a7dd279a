/*
 * Covers the device side of sign-in: make a key pair, show a code derived from its public half,
 * and open what was sealed to that key. The same private key must be kept from newDeviceKey()
 * until openDeviceKeys().
 */
#include "vault/device.h"

#include "crypto/sha256.h"
#include "vault/binding.h"
#include "vault/errors.h"
#include "vault/identity.h"
#include "vault/labels.h"
#include "vault/sealed_box.h"

namespace bk::vault {

PrivateKey newDeviceKey() {
  SecretBytes raw(kKeySize);
  randomBytes(raw.span());
  PrivateKey key = x25519PrivateKey(raw);
  if (!key) programmingError("vault: X25519 key generation failed");
  return key;
}

std::string deviceCode(std::span<const uint8_t> device_public_key) {
  std::string message = makeBinding(label::kCliLoginCode);
  message.push_back('\0');
  message.append(reinterpret_cast<const char*>(device_public_key.data()), device_public_key.size());
  const Digest digest = crypto::sha256(asBytes(message));
  // Five bytes are 40 bits, which makes eight letters of five bits each.
  const std::string letters = base32(std::span(digest).first(5));
  return letters.substr(0, 4) + "-" + letters.substr(4, 4);
}

Result<SecretBytes> openDeviceKeys(const CurveKey* device_private_key, std::string_view request_id,
                                   std::string_view sealed) {
  // The request id is part of the binding, so keys sealed for another request do not open. It must
  // be a valid binding field, or makeBinding stops the program.
  return open(device_private_key, sealed, makeBinding(label::kCliLogin, {request_id}));
}

}  // namespace bk::vault
