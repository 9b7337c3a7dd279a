// Ed25519 verification of any key, signature and message (the input is key ‖ signature ‖
// message): never crashes, and whatever verifies does not verify again once the message has one
// byte more, which a small-order key would allow.
#include <cstdint>
#include <span>
#include <vector>

#include "check.h"
#include "crypto/ed25519.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bk;
  if (size < 96) return 0;
  const std::span<const uint8_t> key(data, 32), signature(data + 32, 64);
  std::vector<uint8_t> message(data + 96, data + size);
  if (crypto::ed25519Verify(key, message, signature)) {
    message.push_back('x');
    fuzz::check(!crypto::ed25519Verify(key, message, signature), "a signature verified for two messages");
  }
  return 0;
}
