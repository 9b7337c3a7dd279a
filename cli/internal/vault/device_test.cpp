/*
 * Checks that two fresh device keys differ and that their codes have the promised shape. The keys
 * are random, so the test asserts length, dash position, alphabet and repeatability, not fixed
 * codes.
 */
#include "vault/device.h"

#include <gtest/gtest.h>

#include "vault/identity.h"

namespace bk::vault {
namespace {

TEST(Device, FreshKeysAndTheirCodes) {
  const PrivateKey a = newDeviceKey(), b = newDeviceKey();
  ASSERT_TRUE(isX25519(a.get()) && isX25519(b.get()));
  const PublicKeyBytes pa = x25519PublicKey(a.get()), pb = x25519PublicKey(b.get());
  EXPECT_NE(pa, pb);
  for (const PublicKeyBytes& key : {pa, pb}) {
    const std::string code = deviceCode(key);
    ASSERT_EQ(code.size(), 9u);
    EXPECT_EQ(code[4], '-');
    EXPECT_EQ(code.find_first_not_of(std::string(kAlphabet32) + "-"), std::string::npos);
    EXPECT_EQ(deviceCode(key), code);  // the same key always shows the same code
  }
}

}  // namespace
}  // namespace bk::vault
