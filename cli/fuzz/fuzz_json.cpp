// Feeds arbitrary bytes to the JSON reader and checks that what it accepts writes and reads back;
// that decodeEach hands on exactly the list decode reads, and fails where decode fails; and that
// the parse-memory bounds are never below what the parser really allocates, for a whole tree and
// for a list read one element at a time (nor above 58 bytes per input byte plus a chunk: 16 in the
// arena and 40 on the growing stack for a one-byte value).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/dom.h"
#include "json/json.h"
#include "json/outline.h"
#include "json/parse_budget.h"

namespace {

struct Leaf {
  std::string Text;
  int64_t Number = 0;
  static constexpr auto json_fields() {
    return std::tuple{bk::json::Field{"text", &Leaf::Text}, bk::json::Field{"number", &Leaf::Number}};
  }
};

struct Doc {
  std::string Name;
  bool Flag = false;
  int Small = 0;
  uint64_t Big = 0;
  std::vector<Leaf> Leaves;
  std::map<std::string, std::vector<std::string>> Lists;
  std::optional<std::map<std::string, int64_t>> Counts;
  Leaf One;
  static constexpr auto json_fields() {
    using bk::json::Field;
    return std::tuple{Field{"name", &Doc::Name},     Field{"flag", &Doc::Flag},
                      Field{"small", &Doc::Small},   Field{"big", &Doc::Big},
                      Field{"leaves", &Doc::Leaves}, Field{"lists", &Doc::Lists},
                      Field{"counts", &Doc::Counts}, Field{"one", &Doc::One}};
  }
};

void check(bool ok) {
  if (!ok) std::abort();
}

bk::Status none(void*, const bk::json::Node&) { return bk::ok(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bk::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const size_t bound = parsedSizeBound(text);
  check(bound <= 58 * size + kChunkBytes + 512);
  {
    std::string owned(text);
    HeapGauge memory;
    (void)parseOwned(owned, none, nullptr);
    check(memory.peak() <= bound);
  }

  Doc doc;
  const bool decoded = decode(text, doc).ok();

  std::string page(text);
  std::vector<Leaf> handed;
  Doc rest;
  HeapGauge memory;
  const bool streamed = decodeEach<Leaf>(
                            page, "leaves",
                            [&](Leaf&& leaf) {
                              handed.push_back(std::move(leaf));
                              return bk::ok();
                            },
                            rest)
                            .ok();
  check(memory.peak() <= treeBound(outlineList(text, "leaves", true).largest));
  check(decoded == streamed);
  if (!decoded) return 0;
  rest.Leaves = std::move(handed);
  const std::string once = encode(doc);
  check(encode(rest) == once);

  Doc again;
  check(decode(once, again).ok() && encode(again) == once);
  return 0;
}
