/*
 * Checks which texts isUUID accepts, and that fresh ids from newUUIDv7 pass it and carry the right
 * time, version and variant.
 */
#include "encoding/uuid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace bk::encoding {
namespace {

TEST(IsUUID, OnlyTheCanonicalHyphenatedForm) {
  for (const char* good : {"0190b2a4-7c1e-7f00-8000-000000000001", "0190B2A4-7C1E-7F00-8000-00000000ABCD",
                           "00000000-0000-0000-0000-000000000000"}) {
    EXPECT_TRUE(isUUID(good)) << good;
  }
  // Covers missing, misplaced and wrong separators, lengths one short and one over, and a single
  // non-hex letter at the end.
  for (const char* bad :
       {"", "0190b2a47c1e7f008000000000000001", "{0190b2a4-7c1e-7f00-8000-000000000001}",
        "urn:uuid:0190b2a4-7c1e-7f00-8000-000000000001", "0190b2a4-7c1e-7f00-8000-00000000000",
        "0190b2a4-7c1e-7f00-8000-0000000000011", "0190b2a4+7c1e-7f00-8000-000000000001",
        "0190b2a4-7c1e-7f00-8000-00000000000g", "0190b2a47-c1e-7f00-8000-000000000001", "my-project"}) {
    EXPECT_FALSE(isUUID(bad)) << bad;
  }
}

TEST(NewUUIDv7, CanonicalLowerCaseWithTimeVersionAndVariant) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    Result<std::string> id = newUUIDv7();
    ASSERT_TRUE(id);
    ASSERT_TRUE(isUUID(*id)) << *id;
    EXPECT_EQ(id->find_first_of("ABCDEF"), std::string::npos) << *id;
    EXPECT_EQ((*id)[14], '7') << *id;
    // The variant fixes the top two bits of this digit to 10, which leaves 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos) << *id;
    // Skips the hyphen at index 8 to join the 12 hex digits of the 48-bit time.
    const std::string hexTime = id->substr(0, 8) + id->substr(9, 4);
    const long long ms = std::stoll(hexTime, nullptr, 16);
    EXPECT_GE(ms, before);
    EXPECT_LT(ms, before + 60'000);
    seen.insert(*id);
  }
  // A repeated id would make the set smaller than 64.
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace bk::encoding
