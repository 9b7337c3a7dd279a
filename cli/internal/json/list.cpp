// decodeEach's reading: one pass of rapidjson's event parser over the whole text, in place, that
// builds a tree for one list element (or one other root member's value) at a time.
#include <string>

#include "json/json.h"
#include "json/outline.h"
#include "json/parse.h"
#include "json/parse_budget.h"
#include "text/ascii.h"
#include "text/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bk::json::detail {
namespace {

using Kind = Node::Kind;

// The handler behind Checked: follows the root object's members, and builds the trees that are
// handed on in `doc_`.
class ListSink {
 public:
  ListSink(const ListVisit& visit, size_t lists, Arena& arena)
      : visit_(visit), lists_(lists), arena_(arena), doc_(&arena, kStackCapacity, &stackHeap()) {}

  Kind rootKind() const { return rootKind_; }
  // The error that stopped the parse, when the reading rules or a callback stopped it.
  const Status& failure() const { return failure_; }

  bool Null() {
    return scalar(Kind::kNull, [&] { return doc_.Null(); });
  }
  bool Bool(bool b) {
    return scalar(Kind::kBool, [&] { return doc_.Bool(b); });
  }
  bool Int64(int64_t i) {
    return scalar(Kind::kInt, [&] { return doc_.Int64(i); });
  }
  bool Uint64(uint64_t u) {
    return scalar(Kind::kUint, [&] { return doc_.Uint64(u); });
  }
  bool Double(double d) {
    return scalar(Kind::kDouble, [&] { return doc_.Double(d); });
  }
  bool String(const char* s, rapidjson::SizeType length, bool copy) {
    return scalar(Kind::kString, [&] { return doc_.String(s, length, copy); });
  }
  bool Key(const char* s, rapidjson::SizeType length, bool copy) {
    if (building_) return doc_.Key(s, length, copy);
    if (depth_ == 1 && !skipping_) {
      key_ = {s, length};
      inList_ = key_ == visit_.name || foldEqual(visit_.name, key_);
      if (inList_) kept_ = ++seen_ == lists_;
    }
    return true;
  }
  bool StartObject() {
    return open(Kind::kObject, [&] { return doc_.StartObject(); });
  }
  bool StartArray() {
    return open(Kind::kArray, [&] { return doc_.StartArray(); });
  }
  bool EndObject(rapidjson::SizeType members) {
    return close([&] { return doc_.EndObject(members); });
  }
  bool EndArray(rapidjson::SizeType elements) {
    return close([&] { return doc_.EndArray(elements); });
  }

 private:
  enum class Built { kElement, kMember };

  // A value without members or elements, at depth_.
  template <class Build>
  bool scalar(Kind kind, Build build) {
    if (building_) return build();
    if (depth_ == 0) {
      rootKind_ = kind;
      return true;
    }
    if (skipping_) return true;
    if (depth_ == 1 && inList_) return kind == Kind::kNull || fail(mismatch(visit_.name, "an array", kind));
    return build() && handOn(depth_ == 1 ? Built::kMember : Built::kElement);
  }

  template <class Build>
  bool open(Kind kind, Build build) {
    ++depth_;
    if (building_) return build();
    if (depth_ == 1) {
      rootKind_ = kind;
      skipping_ = kind != Kind::kObject;  // refused once the whole text has parsed
      return true;
    }
    if (skipping_) return true;
    if (depth_ == 2 && inList_) {
      if (kind != Kind::kArray) return fail(mismatch(visit_.name, "an array", kind));
      inArray_ = true;
      return true;
    }
    building_ = true;
    builtAt_ = depth_;
    built_ = depth_ == 2 ? Built::kMember : Built::kElement;
    return build();
  }

  template <class Build>
  bool close(Build build) {
    const int closed = depth_--;
    if (!building_) {
      if (closed == 2) inArray_ = false;
      return true;
    }
    if (!build()) return false;
    if (closed != builtAt_) return true;
    building_ = false;
    return handOn(built_);
  }

  // Moves the tree just built from the parse stack into doc_, hands it on, and lets it go.
  bool handOn(Built built) {
    auto nothingMore = [](Document&) { return true; };
    doc_.Populate(nothingMore);
    const Node value(static_cast<const Value*>(&doc_));
    Status handled = built == Built::kElement ? visit_.element(visit_.ctx, value, kept_)
                                              : visit_.member(visit_.ctx, key_, value);
    doc_.SetNull();
    arena_.clear();
    return handled || fail(std::move(handled));
  }

  bool fail(Status status) {
    failure_ = std::move(status);
    return false;
  }

  const ListVisit& visit_;
  const size_t lists_;  // root members that name the list; the last one is kept
  Arena& arena_;
  Document doc_;
  Status failure_;
  Kind rootKind_ = Kind::kNull;
  int depth_ = 0;
  bool skipping_ = false;  // the root is not an object
  std::string_view key_;   // of the root member being read
  bool inList_ = false;    // that member names the list
  bool kept_ = false;      // and is the last to do so
  bool inArray_ = false;   // inside its array
  size_t seen_ = 0;
  bool building_ = false;
  int builtAt_ = 0;
  Built built_ = Built::kElement;
};

bool sameLetters(const char* s, std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (text::lowerAscii(s[i]) != text::lowerAscii(name[i])) return false;
  }
  return true;
}

// How many strings of `text` read `name` in any letter case, counting up to two.
size_t quotedCount(std::string_view text, std::string_view name) {
  const char* p = text.data();
  const size_t span = name.size() + 1;  // from the opening quote to the closing one
  size_t count = 0, i = 0;
  const auto at = [&](size_t q) { return p[q] == '"' && p[q + span] == '"' && sameLetters(p + q + 1, name); };
#if defined(__SSE2__)
  // Sixteen places at a time that have a quote there and another one where the name would end.
  const __m128i quote = _mm_set1_epi8('"');
  for (; i + span + 16 <= text.size(); i += 16) {
    const __m128i opening = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i closing = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + span));
    auto both = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(opening, quote), _mm_cmpeq_epi8(closing, quote))));
    for (; both != 0; both &= both - 1) {
      if (at(i + static_cast<size_t>(__builtin_ctz(both))) && ++count == 2) return count;
    }
  }
#endif
  for (; i + span < text.size(); ++i) {
    if (at(i) && ++count == 2) return count;
  }
  return count;
}

// The root members that name the list. In ASCII text without escapes such a name is the list's
// name in some letter case, so a text that holds it no more than once needs no outline.
size_t listsNamed(std::string_view text, std::string_view name, const TextFacts& facts) {
  if (facts.ascii && !facts.escapes && text::isAscii(name) && quotedCount(text, name) < 2) return 1;
  return outlineList(text, name, false).lists;
}

}  // namespace

Status parseList(std::string& text, const ListVisit& visit) {
  const TextFacts facts = examine(text);
  if (Status fits = checkListBudget(text, facts.validUtf8, visit.name, visit.recordSize); !fits) return fits;
  if (facts.nul) return nulByte();
  if (!facts.validUtf8) text = text::replaceInvalid(text);
  const size_t lists = listsNamed(text, visit.name, facts);

  WorkspaceLease workspace;
  ListSink sink(visit, lists, workspace->arena);
  Checked<ListSink> checked(sink, facts.escapes);
  Reader reader(&stackHeap(), kStackCapacity);
  rapidjson::InsituStringStream in(text.data());
  const rapidjson::ParseResult result = reader.Parse<kParseFlags>(in, checked);
  if (result.IsError()) {
    if (!sink.failure()) return sink.failure();
    if (!checked.refusal().empty()) return invalid(checked.refusal());
    return invalid(result.Code());
  }
  if (sink.rootKind() != Kind::kObject && sink.rootKind() != Kind::kNull) {
    return mismatch({}, "an object", sink.rootKind());
  }
  return ok();
}

}  // namespace bk::json::detail
