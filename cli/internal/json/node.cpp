#include <simdjson.h>

#include "json/json.h"
#include "json/parse_budget.h"
#include "text/utf8.h"

namespace bk::json {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

const element& E(const void* p) { return *static_cast<const element*>(p); }

// Readies `text` for the parser: invalid UTF-8 is repaired into `repaired` (left empty when
// there is none), once the document is known to fit its memory budget.
Status prepare(std::string_view text, int copies, std::string& repaired) {
  const bool valid = simdjson::validate_utf8(text.data(), text.size());
  if (Status fits = checkParseBudget(text, valid, copies); !fits) return fits;
  if (!valid) repaired = text::replaceInvalid(text);
  return ok();
}

}  // namespace

Node::Kind Node::kind() const {
  switch (E(element_).type()) {
    case element_type::NULL_VALUE:
      return Kind::kNull;
    case element_type::BOOL:
      return Kind::kBool;
    case element_type::INT64:
      return Kind::kInt;
    case element_type::UINT64:
      return Kind::kUint;
    case element_type::DOUBLE:
      return Kind::kDouble;
    case element_type::STRING:
      return Kind::kString;
    case element_type::ARRAY:
      return Kind::kArray;
    case element_type::OBJECT:
      return Kind::kObject;
  }
  return Kind::kNull;
}

bool Node::boolean() const { return E(element_).get_bool().value_unsafe(); }
int64_t Node::int64() const { return E(element_).get_int64().value_unsafe(); }
uint64_t Node::uint64() const { return E(element_).get_uint64().value_unsafe(); }
std::string_view Node::string() const { return E(element_).get_string().value_unsafe(); }

Status Node::members(MemberFn fn, void* ctx) const {
  // Bound to a local first: ranging over value_unsafe() of a temporary result dangles.
  const simdjson::dom::object object = E(element_).get_object().value_unsafe();
  for (auto field : object) {
    element value = field.value;
    if (Status s = fn(ctx, field.key, Node(&value)); !s) return s;
  }
  return ok();
}

Status Node::elements(ElementFn fn, void* ctx) const {
  const simdjson::dom::array array = E(element_).get_array().value_unsafe();
  for (element value : array) {
    if (Status s = fn(ctx, Node(&value)); !s) return s;
  }
  return ok();
}

Status parseRoot(std::string_view text, Status (*fn)(void* ctx, const Node& root), void* ctx) {
  // One parser per thread keeps its buffers across the pages of a listing.
  thread_local simdjson::dom::parser parser;
  std::string repaired;
  // The parser copies the text into a padded buffer of its own.
  if (Status ready = prepare(text, 1, repaired); !ready) return ready;
  if (!repaired.empty()) text = repaired;
  element root;
  if (auto error = parser.parse(text.data(), text.size()).get(root)) {
    return Error(std::string("invalid JSON: ") + simdjson::error_message(error));
  }
  return fn(ctx, Node(&root));
}

Status parseOwned(std::string& text, Status (*fn)(void* ctx, const Node& root), void* ctx) {
  // Not parseRoot's parser: `fn` may decode other documents (an item's content) while this one is
  // in use.
  thread_local simdjson::dom::parser parser;
  std::string repaired;
  if (Status ready = prepare(text, 0, repaired); !ready) return ready;
  if (!repaired.empty()) text = std::move(repaired);
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  element root;
  const simdjson::padded_string_view padded(text.data(), text.size(), text.capacity());
  if (auto error = parser.parse(padded).get(root)) {
    return Error(std::string("invalid JSON: ") + simdjson::error_message(error));
  }
  return fn(ctx, Node(&root));
}

namespace detail {

std::string_view kindName(Node::Kind kind) {
  switch (kind) {
    case Node::Kind::kNull:
      return "null";
    case Node::Kind::kBool:
      return "a boolean";
    case Node::Kind::kInt:
    case Node::Kind::kUint:
      return "an integer";
    case Node::Kind::kDouble:
      return "a number with a fraction or exponent";
    case Node::Kind::kString:
      return "a string";
    case Node::Kind::kArray:
      return "an array";
    case Node::Kind::kObject:
      return "an object";
  }
  return "a value";
}

Error mismatch(std::string_view member, std::string_view wanted, Node::Kind got) {
  std::string where = member.empty() ? std::string("the document") : "member \"" + std::string(member) + "\"";
  return Error("json: " + where + " must be " + std::string(wanted) + ", not " + std::string(kindName(got)));
}

}  // namespace detail
}  // namespace bk::json
