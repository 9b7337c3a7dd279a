/*
 * Checks that a hand-over survives encoding and decoding unchanged, and that each kind of
 * malformed input gets the same error.
 */
#include "sys/handover.h"

#include <gtest/gtest.h>

namespace bk::sys {
namespace {

TEST(Handover, ListsComeBackExactly) {
  // The explicit length 3 keeps the zero byte inside the string; a plain literal would end at "a".
  const std::vector<std::string> argv = {"npm", "", std::string("a\0b", 3)};
  const std::vector<std::string> environment = {"KEY=line one\nline two", "EMPTY="};
  const std::string bytes = encodeHandover(argv, environment, "brindlekeep");
  Result<Handover> h = decodeHandover(bytes);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(h->argv, argv);
  EXPECT_EQ(h->environment, environment);
  EXPECT_EQ(h->name, "brindlekeep");
}

TEST(Handover, AnythingElseIsDamaged) {
  const std::string good = encodeHandover({"prog"}, {"A=1"});
  // In the case with a length far beyond the bytes, the count of 1 passes, since four bytes follow
  // it, but then 2147483647 bytes are claimed and none are left.
  const std::string cases[] = {
      "",
      good.substr(0, good.size() - 1),               // cut short
      good + "x",                                    // bytes to spare
      encodeHandover({}, {"A=1"}),                   // no program
      std::string("\xff\xff\xff\xff", 4),            // a count far beyond the bytes
      std::string("\x01\0\0\0\xff\xff\xff\x7f", 8),  // a length far beyond the bytes
      good.substr(0, good.size() - 4),               // no name
  };
  for (const std::string& c : cases) {
    Result<Handover> h = decodeHandover(c);
    ASSERT_FALSE(h) << testing::PrintToString(c);
    EXPECT_EQ(h.error().message(), "the handed-over run is damaged");
  }
}

}  // namespace
}  // namespace bk::sys
