// Fixed keys and identifiers shared by the vault's fuzz targets, so that their seed corpora hold
// inputs that really open and the fuzzer starts from deep inside each parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/forge/forge.h"
#include "vault/binding.h"
#include "vault/primitives.h"

namespace bk::fuzz {

inline const std::vector<uint8_t>& symmetricKey() {
  static const std::vector<uint8_t> key(32, 0x5a);
  return key;
}

inline const std::string& envelopeBinding() {
  static const std::string binding =
      vault::makeBinding("item-data", {"0190a1b2-0000-7000-8000-000000000001", 1});
  return binding;
}

inline const vault::CurveKey* recipientKey() {
  static const vault::PrivateKey key = vault::x25519PrivateKey(std::vector<uint8_t>(32, 0x33));
  return key.get();
}

inline const std::string& sealedBoxBinding() {
  static const std::string binding =
      vault::makeBinding("cli-login", {"0190a1b2-0000-7000-8000-000000000002"});
  return binding;
}

inline constexpr std::string_view kUserId = "0190a1b2-0000-7000-8000-00000000000a";
inline constexpr std::string_view kTokenId = "0190a1b2-0000-7000-8000-0000000000d0";
inline constexpr std::string_view kEnvironmentId = "0190a1b2-0000-7000-8000-0000000000e0";

// The fuzzed account: its key pairs come from fixed seeds.
inline const devserver::UserKeys& AccountKeys() {
  static const devserver::UserKeys keys{vault::x25519PrivateKey(std::vector<uint8_t>(32, 0x41)),
                                        devserver::ed25519KeyFromSeed(std::vector<uint8_t>(32, 0x42))};
  return keys;
}

inline const vault::Identity& account() {
  static const vault::Identity identity = devserver::identityOf(kUserId, AccountKeys());
  return identity;
}

inline const std::vector<uint8_t>& tokenSecret() {
  static const std::vector<uint8_t> secret(32, 0x77);
  return secret;
}

}  // namespace bk::fuzz
