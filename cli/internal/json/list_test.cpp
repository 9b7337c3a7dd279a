#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"

namespace bk::json {
namespace {

struct Entry {
  std::string Id;
  int64_t N = 0;
  std::vector<std::string> Tags;
  static constexpr auto json_fields() {
    return std::tuple{Field{"id", &Entry::Id}, Field{"n", &Entry::N}, Field{"tags", &Entry::Tags}};
  }
  bool operator==(const Entry&) const = default;
};

// The page as decode reads it, and what decodeEach reads besides the list.
struct Page {
  std::vector<Entry> Items;
  std::string NextCursor;
  static constexpr auto json_fields() {
    return std::tuple{Field{"items", &Page::Items}, Field{"nextCursor", &Page::NextCursor}};
  }
};
struct Cursor {
  std::string NextCursor;
  static constexpr auto json_fields() { return std::tuple{Field{"nextCursor", &Cursor::NextCursor}}; }
};

// decodeEach hands on exactly the elements decode keeps in the list, reads the other members as
// decode does, and fails where decode fails, with the same error.
TEST(DecodeEach, HandsOnWhatDecodeKeeps) {
  const char* const pages[] = {
      R"({"items":[{"id":"a","n":1},{"id":"b","tags":["x","y"]}],"nextCursor":"c"})",
      R"({"nextCursor":"c","ITEMS":[{"id":"a"}],"NextCursor":"d","other":{"items":[1]}})",
      R"({"items":[{"id":"a"}],"items":[{"id":"b"},{"id":"c"}]})",          // a later list replaces
      R"({"items":[{"id":"a"}],"it\u0065ms":[{"id":"b"}]})",                // named with an escape
      R"({"items":[{"id":"a"}],"items":null})",                             // ... even by null
      R"({"items":[null,{"n":null},{"id":"\u00e9\n","x":[1,{"y":[]}]}]})",  // null: a default record
      R"({"items":null,"nextCursor":null})",
      R"({"items":[]})",
      "{}",
      "null",
      R"({"items":[{"id":"a"}],"items":[{"n":"1"}]})",  // the kept list's error
      R"({"items":[{"n":1.5}],"items":[{"id":"b"}]})",  // a replaced list's errors count
      R"({"items":[{"id":"a"},7]})",
      R"({"items":{"id":"a"}})",
      R"({"items":"a"})",
      R"({"items":[],"nextCursor":7})",
      R"([{"items":[]}])",
      R"({"items":[{"id":"a"}]} {})",
      R"({"items":[{"id":"a"}],})",
  };
  for (const char* text : pages) {
    SCOPED_TRACE(text);
    Page want;
    const Status decoded = decode(text, want);

    std::string page = text;
    std::vector<Entry> handed;
    Cursor cursor;
    const Status read = decodeEach<Entry>(
        page, "items",
        [&](Entry&& e) {
          handed.push_back(std::move(e));
          return ok();
        },
        cursor);
    ASSERT_EQ(read.ok(), decoded.ok()) << (read ? decoded : read).error().message();
    if (!decoded) {
      EXPECT_EQ(read.error().message(), decoded.error().message());
      continue;
    }
    EXPECT_EQ(handed, want.Items);
    EXPECT_EQ(cursor.NextCursor, want.NextCursor);
  }
}

TEST(DecodeEach, StopsAtTheFirstErrorOfTheCallback) {
  std::string page = R"({"items":[{"id":"a"},{"id":"b"},{"id":"c"}], "broken)";
  std::vector<std::string> seen;
  const Status read = decodeEach<Entry>(page, "items", [&](Entry&& e) -> Status {
    seen.push_back(e.Id);
    if (e.Id == "b") return Error("stop at b");
    return ok();
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "stop at b");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace bk::json
