#include "errors/errors.h"

#include <gtest/gtest.h>

namespace bk {
namespace {

const ErrorId kSample{"sample"};

struct Status418 {
  int status;
};

TEST(Error, WrapKeepsCauseIdentityAndDetailReachable) {
  Error inner = Error(kSample, "inner failed").WithDetail(Status418{418});
  Error outer = Error::Wrap("could not do it: ", Error::Wrap("step: ", inner));

  EXPECT_EQ(outer.message(), "could not do it: step: inner failed");
  EXPECT_TRUE(outer.Is(kSample));
  ASSERT_NE(outer.As<Status418>(), nullptr);
  EXPECT_EQ(outer.As<Status418>()->status, 418);
  EXPECT_EQ(outer.As<int>(), nullptr);

  ErrorId other{"other"};
  EXPECT_FALSE(outer.Is(other));
  EXPECT_FALSE(Error("same text").Is(kSample));  // identity, not text
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = 7;
  Result<int> bad = Error("nope");
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "nope");

  Status fine = Ok();
  Status failed = Error("broken");
  EXPECT_TRUE(fine);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "broken");
}

}  // namespace
}  // namespace bk
