#include "offline/copy_file.h"

#include <gtest/gtest.h>

namespace bk::offline {
namespace {

Copy sample() {
  Copy c;
  c.Server = "https://secrets.example.test";
  c.Project = "0193b2c4-0000-7000-8000-000000000001";
  c.ProjectName = "Web App";
  c.Environment = "0193b2c4-0000-7000-8000-000000000002";
  c.EnvironmentName = "production";
  c.Account = "0193b2c4-0000-7000-8000-000000000003";
  c.SavedAt = "2026-12-18T07:02:09Z";
  c.Answers = {{"/projects?limit=200", R"({"projects":[],"note":"<&>"})"}, {"/orgs/x", "{}"}};
  return c;
}

TEST(CopyFile, WrittenBytesReadBackAndCarryTheSealOfTheirKeyOnly) {
  const CopyKey key = copyKey("bearer-one");
  const std::string bytes = sealCopy(sample(), key);
  Result<Copy> read = parseCopy(bytes);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->Answers.size(), 2u);
  EXPECT_EQ(read->Answers[0].Body, R"({"projects":[],"note":"<&>"})");
  EXPECT_EQ(read->Holder, key.holder);
  EXPECT_TRUE(sealedWith(*read, key));
  EXPECT_FALSE(sealedWith(*read, copyKey("bearer-two")));
  EXPECT_EQ(bytes.find("bearer-one"), std::string::npos);

  // A change the reader accepts as the same form still breaks the seal.
  Copy changed = *read;
  changed.Answers[1].Body = "{ }";
  EXPECT_FALSE(sealedWith(changed, key));
}

TEST(CopyFile, OnlyTheExactBytesItWritesAreACopy) {
  const std::string bytes = sealCopy(sample(), copyKey("bearer"));
  const auto edited = [&](std::string_view from, std::string_view to) {
    std::string s = bytes;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"not JSON", "garbage"},
      {"no final line end", bytes.substr(0, bytes.size() - 1)},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"compact", json::encode(*parseCopy(bytes))},
      {"another format", edited("\"format\": 1", "\"format\": 2")},
      {"member in another case", edited("\"server\"", "\"Server\"")},
      {"member given twice", edited("\"format\": 1,", "\"format\": 1,\n  \"format\": 1,")},
      {"member added", edited("\"format\": 1,", "\"format\": 1,\n  \"extra\": 1,")},
      {"other spacing", edited("\"format\": 1", "\"format\":  1")},
      {"not UTC", edited("07:02:09Z", "07:02:09+00:00")},
      {"a time that is none", edited("2026-12-18T", "2026-13-18T")},
      {"seal cut short", edited("\"seal\": \"", "\"seal\": \"A")},
  };
  for (const auto& [name, text] : cases) {
    Result<Copy> read = parseCopy(text);
    ASSERT_FALSE(read) << name;
    EXPECT_TRUE(read.error().is(kNotACopy)) << name;
  }
}

}  // namespace
}  // namespace bk::offline
