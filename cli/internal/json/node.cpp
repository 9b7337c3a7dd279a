/*
 * Turns JSON text into a rapidjson tree and lets a callback walk it through Node, a thin handle on
 * one value of that tree. parseRoot works on a copy and parseOwned on the caller's own string;
 * both examine the text, check its memory budget, then build the tree in a leased workspace. The
 * tree is gone when they return, so a Node, or a string view taken from one, must not outlive the
 * callback.
 */
#include "json/json.h"
#include "json/parse.h"
#include "json/parse_budget.h"
#include "text/utf8.h"

namespace bk::json {
namespace {

const Value& V(const void* p) { return *static_cast<const Value*>(p); }

// Parses `text` in place, its invalid UTF-8 already repaired.
Status parseText(std::string& text, Arena& arena, bool escapes, Status (*fn)(void* ctx, const Node& root),
                 void* ctx) {
  Document doc(&arena, kStackCapacity, &stackHeap());
  if (Status parsed = parseTree(text.data(), escapes, doc); !parsed) return parsed;
  // Node keeps an untyped pointer that V casts back to Value, so the Document is converted to its
  // Value base before the type is lost.
  return fn(ctx, Node(static_cast<const Value*>(&doc)));
}

}  // namespace

Node::Kind Node::kind() const {
  const Value& v = V(element_);
  switch (v.GetType()) {
    case rapidjson::kNullType:
      return Kind::kNull;
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
      return Kind::kBool;
    case rapidjson::kNumberType:
      // The order matters: integers that fit int64 are kInt even when positive, so kUint means
      // above INT64_MAX, such as 9223372036854775808.
      return v.IsDouble() ? Kind::kDouble : v.IsInt64() ? Kind::kInt : Kind::kUint;
    case rapidjson::kStringType:
      return Kind::kString;
    case rapidjson::kArrayType:
      return Kind::kArray;
    case rapidjson::kObjectType:
      return Kind::kObject;
  }
  return Kind::kNull;
}

// These accessors convert nothing: rapidjson requires the matching type, so kind() has to be
// checked first.
bool Node::boolean() const { return V(element_).GetBool(); }
int64_t Node::int64() const { return V(element_).GetInt64(); }
uint64_t Node::uint64() const { return V(element_).GetUint64(); }
std::string_view Node::string() const { return {V(element_).GetString(), V(element_).GetStringLength()}; }

// Requires an object. Members come in document order, a repeated name once per occurrence, and the
// first error from `fn` ends the walk.
Status Node::members(MemberFn fn, void* ctx) const {
  const Value& object = V(element_);
  for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
    const std::string_view key(m->name.GetString(), m->name.GetStringLength());
    if (Status s = fn(ctx, key, Node(&m->value)); !s) return s;
  }
  return ok();
}

Status Node::elements(ElementFn fn, void* ctx) const {
  for (const Value& value : V(element_).GetArray()) {
    if (Status s = fn(ctx, Node(&value)); !s) return s;
  }
  return ok();
}

Status parseRoot(std::string_view text, Status (*fn)(void* ctx, const Node& root), void* ctx) {
  const TextFacts facts = examine(text);
  // The parser reads a copy of the text, in place.
  if (Status fits = checkParseBudget(text, facts.validUtf8, 1); !fits) return fits;
  // Without this, `{}` followed by a NUL and more text would pass as a complete `{}`.
  if (facts.nul) return nulByte();
  WorkspaceLease workspace;
  std::string& copy = workspace->buffer;
  if (facts.validUtf8) {
    copy.assign(text);
  } else {
    copy = text::replaceInvalid(text);
  }
  return parseText(copy, workspace->arena, facts.escapes, fn, ctx);
}

// The caller's string is used up: repair may replace it, and parsing unescapes strings inside it.
Status parseOwned(std::string& text, Status (*fn)(void* ctx, const Node& root), void* ctx) {
  const TextFacts facts = examine(text);
  if (Status fits = checkParseBudget(text, facts.validUtf8, 0); !fits) return fits;
  if (facts.nul) return nulByte();
  if (!facts.validUtf8) text = text::replaceInvalid(text);
  WorkspaceLease workspace;
  return parseText(text, workspace->arena, facts.escapes, fn, ctx);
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

// For example, member `n`, wanted `an integer` and kString give: json: member "n" must be an
// integer, not a string.
Error mismatch(std::string_view member, std::string_view wanted, Node::Kind got) {
  std::string where = member.empty() ? std::string("the document") : "member \"" + std::string(member) + "\"";
  return Error("json: " + where + " must be " + std::string(wanted) + ", not " + std::string(kindName(got)));
}

}  // namespace detail

}  // namespace bk::json
