// Feeds arbitrary bytes to the JSON reader and checks that what it accepts writes and reads back,
// and that the parse-memory bound stays within what any byte can cost (20 bytes: a one-byte number
// or bracket takes an index entry and two tape words) plus the root's two words.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (bk::json::parsedSizeBound(text) > 20 * size + 16) std::abort();
  Doc doc;
  if (!bk::json::decode(text, doc)) return 0;
  const std::string once = bk::json::encode(doc);
  Doc again;
  if (!bk::json::decode(once, again) || bk::json::encode(again) != once) std::abort();
  return 0;
}
