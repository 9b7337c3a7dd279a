#include "commands/write_value.h"

#include <gtest/gtest.h>

#include <sstream>

namespace bk::commands {
namespace {

TEST(ReadValue, TrimsOneLineEnd) {
  const struct {
    std::string_view input, value;
  } cases[] = {
      {"word\n", "word"},
      {"word\r\n", "word"},
      {"word\n\n", "word\n"},
      {"word\r", "word"},
      {"", ""},
      {"\n", ""},
      {"\r\n", ""},
      {"word\n\r", "word\n"},
      {"word\r\r\n", "word\r"},
      {"  spaced  ", "  spaced  "},
      {"a\nb\n", "a\nb"},
  };
  for (const auto& c : cases) {
    std::istringstream in{std::string(c.input)};
    Result<std::string> v = readValue(in);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(*v, c.value) << c.input;
  }
}

TEST(ReadValue, NoSizeLimit) {
  const std::string big(3 << 20, 'x');
  std::istringstream in(big + "\n");
  Result<std::string> v = readValue(in);
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(*v == big);
}

TEST(StorableText, OnlyValidUTF8) {
  EXPECT_TRUE(storableText(""));
  EXPECT_TRUE(storableText("caf\xc3\xa9 \xf0\x9f\x94\x91 \t\n"));
  EXPECT_TRUE(storableText(std::string("a\0b", 3)));
  EXPECT_FALSE(storableText("\xff"));
  EXPECT_FALSE(storableText("caf\xc3"));       // truncated
  EXPECT_FALSE(storableText("\xc0\xaf"));      // overlong
  EXPECT_FALSE(storableText("\xed\xa0\x80"));  // surrogate
}

}  // namespace
}  // namespace bk::commands
