/*
 * Checks that wrapping an error loses neither its identity nor its detail, and that both forms of
 * Result tell success from failure.
 */
#include "errors/errors.h"

#include <gtest/gtest.h>

namespace bk {
namespace {

const ErrorId kSample{"sample"};

struct Status418 {
  int status;
};

TEST(Error, WrapKeepsCauseIdentityAndDetailReachable) {
  // withDetail works only on an rvalue, so it is called on the temporary.
  Error inner = Error(kSample, "inner failed").withDetail(Status418{418});
  Error outer = Error::wrap("could not do it: ", Error::wrap("step: ", inner));

  EXPECT_EQ(outer.message(), "could not do it: step: inner failed");
  EXPECT_TRUE(outer.is(kSample));
  ASSERT_NE(outer.as<Status418>(), nullptr);
  EXPECT_EQ(outer.as<Status418>()->status, 418);
  // No error in the chain holds an `int`, so the search runs to the end and gives null.
  EXPECT_EQ(outer.as<int>(), nullptr);

  ErrorId other{"other"};
  EXPECT_FALSE(outer.is(other));
  EXPECT_FALSE(Error("same text").is(kSample));  // identity, not text
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = 7;
  Result<int> bad = Error("nope");
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "nope");

  Status fine = ok();
  Status failed = Error("broken");
  EXPECT_TRUE(fine);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "broken");
}

}  // namespace
}  // namespace bk
