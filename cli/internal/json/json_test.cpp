/*
 * Pins the reading and writing rules through `decode`, `parseRoot`, `parseOwned`, `encode` and
 * `encodeIndented`. Most tests walk a table of documents with the expected fields or error
 * message, starting from a fresh record in each round so that no value leaks from one case into
 * the next. The records give some fields non-empty starting values, which lets a test tell a
 * member that was left alone from one that was cleared. Exact messages are compared where the
 * reading rules produce them, but only the prefix "invalid JSON: " where the parser does.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include "testing/json_documents.h"

namespace bk::json {
namespace {

// Its member names differ from those of `Sample`, so an error that mentions "count" can only have
// come from inside the nested record.
struct Inner {
  std::string Text;
  int64_t Count = 0;
  static constexpr auto json_fields() {
    return std::tuple{Field{"text", &Inner::Text}, Field{"count", &Inner::Count}};
  }
};

// Covers the field kinds that `read` and `write` branch on, except unsigned integers. "name" is
// declared before "NAME" on purpose: a key such as "Name" matches neither exactly and must go to
// the first one declared. `List` and `Map` start filled so that null, which clears them, gives a
// different result from a missing member.
struct Sample {
  std::string Name;
  std::string NameUpper;  // differs from Name only in case: exact match must win
  bool Flag = false;
  int Version = 0;
  std::vector<std::string> List{"preset"};
  std::map<std::string, int64_t> Map{{"preset", 1}};
  std::optional<std::map<std::string, std::string>> Maybe;
  Inner Nested;
  std::string Note;
  static constexpr auto json_fields() {
    return std::tuple{
        Field{"name", &Sample::Name},   Field{"NAME", &Sample::NameUpper}, Field{"flag", &Sample::Flag},
        Field{"v", &Sample::Version},   Field{"list", &Sample::List},      Field{"map", &Sample::Map},
        Field{"maybe", &Sample::Maybe}, Field{"nested", &Sample::Nested},  OmitEmpty{"note", &Sample::Note}};
  }
};

TEST(Decode, MatchesMembersByTheReadingRules) {
  struct Case {
    const char* json;
    std::string name, name_upper;
    int version;
  };
  const Case cases[] = {
      {R"({"name":"a"})", "a", "", 0},
      {R"({"NAME":"b"})", "", "b", 0},             // exact match preferred over folding
      {R"({"Name":"c"})", "c", "", 0},             // no exact match: first field that folds equal
      {R"({"name":"a","name":"z"})", "z", "", 0},  // later duplicate wins
      {R"({"V":3,"v":4})", "", "", 4},             // document order across spellings
      {R"({"name":null,"v":null})", "", "", 0},    // null leaves scalars unchanged
      {R"({"unknown":[1,{"x":2}],"v":7})", "", "", 7},
      {"{\"\xC5\xBF\x76\":1}", "", "", 0},  // U+017F folds to "s", not "v"
      {"{\"\xE2\x84\xAA\":1}", "", "", 0},  // Kelvin sign is not a field name here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Sample s;
    // The second `decode` runs only when the assertion fails, to fetch the message.
    ASSERT_TRUE(decode(c.json, s)) << decode(c.json, s).error().message();
    EXPECT_EQ(s.Name, c.name);
    EXPECT_EQ(s.NameUpper, c.name_upper);
    EXPECT_EQ(s.Version, c.version);
  }
}

TEST(Decode, FoldsBeyondAscii) {
  struct Kelvin {
    int64_t K = 0;
    static constexpr auto json_fields() { return std::tuple{Field{"k", &Kelvin::K}}; }
  };
  Kelvin k;
  // The key is three bytes long and the field name one, so the exact comparison fails and the
  // match rests on `foldEqual` alone.
  ASSERT_TRUE(decode("{\"\xE2\x84\xAA\":5}", k));  // KELVIN SIGN folds to "k"
  EXPECT_EQ(k.K, 5);
}

TEST(Decode, NullMakesContainersAbsent) {
  Sample s;
  // Gives the null below something to reset; an optional that was already absent would pass
  // without being touched.
  s.Maybe.emplace();
  ASSERT_TRUE(decode(R"({"list":null,"map":null,"maybe":null,"nested":null})", s));
  EXPECT_TRUE(s.List.empty());
  EXPECT_TRUE(s.Map.empty());
  EXPECT_FALSE(s.Maybe.has_value());

  // A null element still takes a place: the element is default-constructed before it is read, and
  // null leaves it as "". For the repeated key "b" the later 3 replaces 2. An empty object makes
  // the optional present, unlike null.
  ASSERT_TRUE(decode(R"({"list":["x",null],"map":{"b":2,"a":1,"b":3},"maybe":{}})", s));
  EXPECT_EQ(s.List, (std::vector<std::string>{"x", ""}));
  EXPECT_EQ(s.Map, (std::map<std::string, int64_t>{{"a", 1}, {"b", 3}}));
  ASSERT_TRUE(s.Maybe.has_value());
  EXPECT_TRUE(s.Maybe->empty());

  // A null root returns before any member is visited, so even the list, which a null member would
  // clear, keeps its preset.
  Sample untouched;
  ASSERT_TRUE(decode("null", untouched));
  EXPECT_EQ(untouched.List, (std::vector<std::string>{"preset"}));
}

TEST(Decode, InvalidUtf8BecomesOneReplacementPerByte) {
  Sample s;
  // A truncated three-byte sequence, a lone continuation byte, and an encoded surrogate.
  ASSERT_TRUE(decode("{\"name\":\"a\xE2\x82z\x80\xED\xA0\x80\"}", s));
  // Six replacements in all: two for the cut-off sequence before "z", then one for the lone byte
  // and three for the surrogate. Replacing whole sequences instead of bytes would give fewer.
  EXPECT_EQ(s.Name, "a\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The range cases sit one past each end of a 32-bit int. Errors name the innermost member, so a
// bad "count" inside "nested" is reported as "count"; at the root the member name is empty and the
// message speaks of the document.
TEST(Decode, RejectsWrongShapesAndLooseIntegers) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"v":1.0})", "json: member \"v\" must be an integer, not a number with a fraction or exponent"},
      {R"({"v":1e0})", "json: member \"v\" must be an integer, not a number with a fraction or exponent"},
      {R"({"v":"1"})", "json: member \"v\" must be an integer, not a string"},
      {R"({"v":2147483648})", "json: member \"v\": number out of range"},
      {R"({"v":-2147483649})", "json: member \"v\": number out of range"},
      {R"({"flag":"true"})", "json: member \"flag\" must be true or false, not a string"},
      {R"({"list":"x"})", "json: member \"list\" must be an array, not a string"},
      {R"({"nested":{"count":true}})", "json: member \"count\" must be an integer, not a boolean"},
      {R"([1,2])", "json: the document must be an object, not an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Sample s;
    Status status = decode(c.json, s);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), c.message);
  }
  for (const char* broken : {"", "{", R"({"name":"a",})", "{} {}", "nul"}) {
    Sample s;
    Status status = decode(broken, s);
    ASSERT_FALSE(status) << broken;
    // `rfind` with position 0 can match only at the start, which makes this a prefix test that
    // leaves the parser's own wording free.
    EXPECT_EQ(status.error().message().rfind("invalid JSON: ", 0), 0u) << broken;
  }
}

// What the parser takes, as the reading rules have always taken it: integers that fit 64 bits
// (a fraction or an exponent makes a number no integer), finite doubles, at most 1024 levels of
// nesting, strict JSON only.
TEST(Decode, TakesStrictJsonAndNumbersThatFit) {
  // Both fields start at 7, the default expectation in `Case`, so a document that doesn't mention
  // a field also proves it was left alone.
  struct Numbers {
    int64_t Signed = 7;
    uint64_t Unsigned = 7;
    static constexpr auto json_fields() {
      return std::tuple{Field{"s", &Numbers::Signed}, Field{"u", &Numbers::Unsigned}};
    }
  };
  // The cases wrap these arrays in one object, which counts as a level: 1023 arrays reach the
  // limit of 1024 exactly, and 1024 arrays exceed it.
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const std::string notInteger =
      "json: member \"s\" must be an integer, not a number with a fraction or exponent";
  struct Case {
    std::string json;
    std::string error;  // empty when it reads; else the message, or how it starts
    int64_t s = 7;
    uint64_t u = 7;
  };
  // Integers can fail at two stages. 9223372036854775808 fits 64 unsigned bits, so it parses and
  // is then out of range for the signed field; 18446744073709551616 fits neither type and is
  // refused as invalid JSON. The strings built with an explicit length hold a NUL byte that a
  // plain literal would end at.
  const Case cases[] = {
      {R"({"s":-0,"u":0})", "", 0, 0},
      {R"({"s":-9223372036854775808,"u":18446744073709551615})", "", INT64_MIN, UINT64_MAX},
      {R"({"s":9223372036854775807})", "", INT64_MAX},
      {R"({"s":9223372036854775808})", "json: member \"s\": number out of range"},
      {R"({"u":-1})", "json: member \"u\": number out of range"},
      {R"({"u":18446744073709551616})", "invalid JSON: "},
      {R"({"s":-9223372036854775809})", "invalid JSON: "},
      {R"({"s":1E2})", notInteger},
      {R"({"s":-0.0})", notInteger},
      {R"({"x":[1e-400,-1.5e-3,0.1,1.7976931348623157e308,1.7976931348623158e308],"s":1})", "", 1},
      {R"({"x":1.7976931348623159e308})", "invalid JSON: "},
      {R"({"x":1e400})", "invalid JSON: "},
      {R"({"x":-1e400})", "invalid JSON: "},
      {"{\"x\":" + nested(1023) + "}", ""},
      {"{\"x\":" + nested(1024) + "}", "invalid JSON: "},
      {R"({"x":"\ud83d\ude00","s":2})", "", 2},
      {R"({"x":"\udc00"})", "invalid JSON: "},
      {R"({"x":"\ud83d"})", "invalid JSON: "},
      {std::string("{\"s\":1}\0", 8), "invalid JSON: "},
      {std::string("{\"s\":\0}", 7), "invalid JSON: "},
      {"{\"x\":\"a\tb\"}", "invalid JSON: "},
      {R"({"x":[1,]})", "invalid JSON: "},
      {"{} // note", "invalid JSON: "},
      {R"({"x":NaN})", "invalid JSON: "},
      {R"({"x":01})", "invalid JSON: "},
      {"\xEF\xBB\xBF{}", "invalid JSON: "},
      {"{\f}", "invalid JSON: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Numbers n;
    Status status = decode(c.json, n);
    if (c.error.empty()) {
      ASSERT_TRUE(status) << status.error().message();
      EXPECT_EQ(n.Signed, c.s);
      EXPECT_EQ(n.Unsigned, c.u);
    } else {
      ASSERT_FALSE(status);
      // Cuts the message to the expected length, so a full message and a bare prefix can share one
      // table.
      EXPECT_EQ(status.error().message().substr(0, c.error.size()), c.error);
    }
  }
}

using testsupport::largeList;

// The refusal depends on what reading would cost as well as on size: long strings of about 2 MiB
// pass, while the same amount of tiny values is refused. Nulls just under 1 MiB pass because the
// limit doesn't apply to them yet. The run of 0xFF bytes is refused because repair turns each byte
// into three.
TEST(Parse, RefusesLargeDocumentsTooDenseToRead) {
  constexpr size_t kMiB = 1 << 20;
  // The size is part of the text, so the refused documents must round to 2.0 MiB; the 0xFF one is
  // 2 MiB less 3 bytes.
  const std::string kRefused =
      "json: the document is too dense: reading its 2.0 MiB would take more than three times as much memory";
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty when it parses; else the message, or how it starts
  };
  const Case cases[] = {
      {"nulls", largeList("null", 2 * kMiB), kRefused},
      {"zeros", largeList("0", 2 * kMiB), kRefused},
      {"empty objects", largeList("{}", 2 * kMiB), kRefused},
      {"bytes that each become U+FFFD", "{\"list\":[\"" + std::string(2 * kMiB - 16, '\xFF') + "\"]}",
       kRefused},
      {"long strings", largeList("\"" + std::string(1000, 'a') + "\"", 2 * kMiB), ""},
      {"nulls short of a mebibyte", largeList("null", kMiB - 64), ""},
      {"a string cut off after a backslash", "{\"list\":[\"" + std::string(2 * kMiB, 'a') + "\\",
       "invalid JSON: "},
  };
  // Reads nothing from the tree, so an error can come only from the budget check or the parser.
  const auto none = [](void*, const Node&) { return ok(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status fromView = parseRoot(c.text, none, nullptr);
    // `parseOwned` overwrites its buffer while parsing, so it gets a copy and the table entry
    // stays intact.
    std::string owned = c.text;
    Status fromOwned = parseOwned(owned, none, nullptr);
    for (const Status* s : {&fromView, &fromOwned}) {
      if (c.error.empty()) {
        EXPECT_TRUE(*s) << s->error().message();
      } else {
        ASSERT_FALSE(*s);
        EXPECT_EQ(s->error().message().substr(0, c.error.size()), c.error);
      }
    }
  }
}

TEST(Encode, EscapesByTheWritingRules) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"<a>&", R"("\u003ca\u003e\u0026")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\x7f caf\xC3\xA9 \xF0\x9F\x94\x91", "\"\x7f caf\xC3\xA9 \xF0\x9F\x94\x91\""},
      {"bad\xFF\xE2\x82", R"("bad\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.in), c.out);
  }
}

TEST(Encode, WritesRecordsInDeclarationOrderAndSortsMaps) {
  Sample s;
  s.Name = "n";
  // Drops the preset so that the output shows an empty list written as [], since only `OmitEmpty`
  // fields are left out.
  s.List = {};
  s.Map = {{"b", 2}, {"a", 1}};
  EXPECT_EQ(encode(s),
            R"({"name":"n","NAME":"","flag":false,"v":0,"list":[],"map":{"a":1,"b":2},"maybe":null,)"
            R"("nested":{"text":"","count":0}})");
  // Now that it isn't empty, "note" appears, last as declared. The optional holds an empty map and
  // changes from null to {}, which stays on one line even when indented.
  s.Note = "x";
  s.Maybe.emplace();
  EXPECT_EQ(encodeIndented(s),
            "{\n"
            "  \"name\": \"n\",\n"
            "  \"NAME\": \"\",\n"
            "  \"flag\": false,\n"
            "  \"v\": 0,\n"
            "  \"list\": [],\n"
            "  \"map\": {\n"
            "    \"a\": 1,\n"
            "    \"b\": 2\n"
            "  },\n"
            "  \"maybe\": {},\n"
            "  \"nested\": {\n"
            "    \"text\": \"\",\n"
            "    \"count\": 0\n"
            "  },\n"
            "  \"note\": \"x\"\n"
            "}");
}

TEST(Encode, RoundTripsThroughDecode) {
  Sample s;
  s.Name = "caf\xC3\xA9 <&>\n";
  s.Flag = true;
  s.Version = -3;
  s.List = {"a", "b"};
  // 1099511627776 needs more than 32 bits, so narrowing on either path would show.
  s.Nested.Count = 1ll << 40;
  // Starts with the preset list, so the comparison also proves that reading replaces a list and
  // doesn't append to it.
  Sample back;
  ASSERT_TRUE(decode(encodeIndented(s), back));
  // Compares the compact encodings because the records define no equality; reading the indented
  // form also shows that its whitespace changes nothing.
  EXPECT_EQ(encode(back), encode(s));
}

}  // namespace
}  // namespace bk::json
