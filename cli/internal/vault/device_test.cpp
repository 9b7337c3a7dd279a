#include "vault/device.h"

#include <gtest/gtest.h>

#include "vault/identity.h"

namespace bk::vault {
namespace {

TEST(Device, FreshKeysAndTheirCodes) {
  const PrivateKey a = NewDeviceKey(), b = NewDeviceKey();
  ASSERT_TRUE(IsX25519(a.get()) && IsX25519(b.get()));
  const PublicKeyBytes pa = X25519PublicKey(a.get()), pb = X25519PublicKey(b.get());
  EXPECT_NE(pa, pb);
  for (const PublicKeyBytes& key : {pa, pb}) {
    const std::string code = DeviceCode(key);
    ASSERT_EQ(code.size(), 9u);
    EXPECT_EQ(code[4], '-');
    EXPECT_EQ(code.find_first_not_of(std::string(kAlphabet32) + "-"), std::string::npos);
    EXPECT_EQ(DeviceCode(key), code);  // the same key always shows the same code
  }
}

}  // namespace
}  // namespace bk::vault
