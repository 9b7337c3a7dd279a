#include "json/parse_budget.h"

#include <gtest/gtest.h>

#include <string>

#include "json/dom.h"
#include "json/json.h"
#include "json/outline.h"
#include "testing/json_documents.h"

namespace bk::json {
namespace {

constexpr size_t kMiB = 1 << 20;

using testsupport::largeList;

std::string repeated(std::string_view part, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += part;
  return out;
}

Status none(void*, const Node&) { return ok(); }

// The bounds hold whatever the text: they are never below what the parser really allocates, for
// a whole tree (parseOwned) and for a list read one element at a time (decodeEach's reading).
TEST(ParseBudget, BoundsWhatTheParserAllocates) {
  const std::string object =
      R"({"id":"0190a1b2-c3d4-7e5f-8a6b-000000000001","n":-1.5e3,"ok":true,"s":"a\"\u00e9"})";
  // Arrays that fill the arena's chunks unevenly, large ones that take blocks of their own, small
  // ones between.
  const std::string largeAndSmall = "[" + repeated("0,", 255) + "0],[" + repeated("0,", 300) + "0],[0]";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"nulls", largeList("null", 300000)},
      {"empty objects and arrays", largeList("{},[]", 300000)},
      {"objects", largeList(object, 300000)},
      {"large and small arrays", largeList(largeAndSmall, 300000)},
      {"a list beside another large member",
       "{\"other\":" + largeList("[0,[1]]", 200000) + "," + largeList("{\"a\":[1,2,3]}", 200000).substr(1)},
      {"nested to the limit", "{\"list\":[" + std::string(1023, '[') + std::string(1023, ']') + "]}"},
      {"nested past the limit", "{\"list\":[" + std::string(2000, '[') + std::string(2000, ']') + "]}"},
      {"cut off inside the list", largeList("[1,{\"a\":2}]", 200000).substr(0, 150000)},
      {"a second document", largeList("1", 1000) + largeList("[2]", 100000)},
      {"invalid UTF-8", largeList("{\"\xFF\":\"\xE2\x82\"}", 100000)},
      {"a root that is no object", "[" + largeList("0", 100000) + "]"},
      {"scalars", "\"text\""},
      {"nothing", ""},
  };
  const detail::ListVisit visit{"list", 0, [](void*, const Node&, bool) { return ok(); },
                                [](void*, std::string_view, const Node&) { return ok(); }, nullptr};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    HeapGauge tree;
    (void)parseOwned(text, none, nullptr);
    EXPECT_LE(tree.peak(), parsedSizeBound(c.text));

    text = c.text;
    HeapGauge list;
    (void)detail::parseList(text, visit);
    EXPECT_LE(list.peak(), treeBound(outlineList(c.text, "list", true).largest));
  }
}

// A list read one element at a time is held to what it costs that way: its largest element's tree
// and a record per element, however dense the page is as one tree.
TEST(ParseBudget, ListsCostTheirLargestElementAndTheirRecords) {
  struct Small {
    int64_t N = 0;
    static constexpr auto json_fields() { return std::tuple{Field{"n", &Small::N}}; }
  };
  struct Large {
    std::string A, B, C;
    static constexpr auto json_fields() { return std::tuple{Field{"a", &Large::A}}; }
  };
  struct Whole {
    std::vector<Small> List;
    static constexpr auto json_fields() { return std::tuple{Field{"list", &Whole::List}}; }
  };
  const std::string refused =
      "json: the document is too dense: reading its 2.0 MiB would take more than three times as much memory";

  const std::string small = largeList(R"({"n":1})", 2 * kMiB);
  Whole whole;
  EXPECT_EQ(decode(small, whole).error().message(), refused);
  std::string page = small;
  size_t handed = 0;
  HeapGauge memory;
  ASSERT_TRUE(decodeEach<Small>(page, "list", [&](Small&&) {
    ++handed;
    return ok();
  }));
  EXPECT_EQ(handed, outlineList(small, "list", true).elements);
  EXPECT_LT(memory.peak(), kChunkBytes + 4096);  // one element at a time, in the arena's first chunk

  page = small;
  Status read = decodeEach<Large>(page, "list", [](Large&&) { return ok(); });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), refused);  // its records would take more

  const std::string nulls = largeList("null", 2 * kMiB);  // {"list":[null,...]}
  page = "{\"list\":[" + nulls.substr(8, nulls.size() - 9) + "]}";
  read = decodeEach<Small>(page, "list", [](Small&&) { return ok(); });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), refused);  // one element as dense as a page of nulls
}

}  // namespace
}  // namespace bk::json
