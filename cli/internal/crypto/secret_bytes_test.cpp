/*
 * Checks the ownership rules of SecretBytes: what copies, moves, comparison and truncation leave
 * in each buffer.
 */
#include "crypto/secret_bytes.h"

#include <gtest/gtest.h>

namespace bk::crypto {
namespace {

TEST(SecretBytes, MovesLeaveTheSourceEmptyAndCopiesAreIndependent) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4};
  SecretBytes a(bytes);
  SecretBytes copy = a;
  // Writing through the copy would show in a if the two shared an allocation.
  copy.data()[0] = 9;
  EXPECT_EQ(a.data()[0], 1);

  SecretBytes moved = std::move(a);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_TRUE(moved == SecretBytes(bytes));

  // The target already holds bytes here, so this takes the assignment path that wipes the old
  // buffer before taking the new one.
  moved = std::move(copy);
  EXPECT_EQ(moved.data()[0], 9);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move)
}

TEST(SecretBytes, EqualityNeedsSameLengthAndBytes) {
  const std::vector<uint8_t> bytes = {1, 2, 3};
  EXPECT_TRUE(SecretBytes(bytes) == SecretBytes(bytes));
  EXPECT_FALSE(SecretBytes(bytes) == SecretBytes(std::vector<uint8_t>{1, 2}));
  EXPECT_FALSE(SecretBytes(bytes) == SecretBytes(std::vector<uint8_t>{1, 2, 4}));
  // Both forms have no allocation and size 0.
  EXPECT_TRUE(SecretBytes() == SecretBytes(size_t{0}));
}

TEST(SecretBytes, TruncateKeepsThePrefix) {
  SecretBytes s(std::vector<uint8_t>{5, 6, 7});
  // A size beyond the current 3 bytes changes nothing; truncate never grows the buffer.
  s.truncate(5);
  EXPECT_EQ(s.size(), 3u);
  s.truncate(1);
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(s.data()[0], 5);
}

}  // namespace
}  // namespace bk::crypto
