// What the whole-document parse (node.cpp) and the list reader (list.cpp) share: rapidjson's
// flags, the reading rules rapidjson leaves to its handler, and where a parse's memory comes from.
#pragma once

#include <rapidjson/reader.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "json/dom.h"

namespace bk::json {

// Deeper nesting is refused: rapidjson's parser recurses once per level.
inline constexpr int kMaxDepth = 1024;

// Strings are read in place (never copied) and numbers reach the handler as their text; strict
// otherwise: no comments, NaN, trailing commas, or anything but white space after the root.
inline constexpr unsigned kParseFlags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;

using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, Heap>;

// The allocator of every parse stack.
Heap& stackHeap();

// What a text holds that decides how it is read.
struct TextFacts {
  bool validUtf8 = true;
  bool ascii = true;     // no byte above 0x7F
  bool nul = false;      // rapidjson would take a NUL byte for the end of the text
  bool escapes = false;  // a backslash: a string may hold a \u escape
};
TextFacts examine(std::string_view text);

// "invalid JSON: " and why.
Error invalid(std::string_view why);
Error invalid(rapidjson::ParseErrorCode code);
Error nulByte();

// What one parse works in: the arena of its tree, and a buffer for the copy of its text. A parse
// inside another's callback takes the next workspace; each is kept for the next parse at its level
// (the buffer only while it is small).
struct Workspace {
  Arena arena;
  std::string buffer;
};
class WorkspaceLease {
 public:
  WorkspaceLease();
  ~WorkspaceLease();
  WorkspaceLease(const WorkspaceLease&) = delete;
  WorkspaceLease& operator=(const WorkspaceLease&) = delete;
  Workspace& operator*() { return *workspace_; }
  Workspace* operator->() { return workspace_; }

 private:
  Workspace* workspace_;
};

// A number as the reading rules take it: an integer written without fraction or exponent that fits
// 64 bits, or a finite double; else refused, as too large.
struct Number {
  enum class Kind { kInt, kUint, kDouble, kTooLarge } kind;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
};
Number readNumber(std::string_view text);

// Whether a string decoded from valid UTF-8 holds a surrogate, which only a lone "\uDC00" to
// "\uDFFF" escape can have put there (rapidjson turns it into three bytes).
bool holdsSurrogate(const char* s, size_t length);

// Parses the NUL-terminated `text` in place into `doc`.
Status parseTree(char* text, bool escapes, Document& doc);

// A rapidjson handler that applies the reading rules rapidjson leaves to its handler, then hands
// each event to `Sink` (a Document, or anything with the same handler functions).
template <class Sink>
class Checked {
 public:
  Checked(Sink& sink, bool escapes) : sink_(sink), escapes_(escapes) {}

  // Why a check stopped the parse, or empty.
  std::string_view refusal() const { return refusal_; }

  bool Null() { return sink_.Null(); }
  bool Bool(bool b) { return sink_.Bool(b); }
  // Numbers arrive as text (RawNumber); these complete the handler concept.
  bool Int(int i) { return sink_.Int64(i); }
  bool Uint(unsigned u) { return sink_.Uint64(u); }
  bool Int64(int64_t i) { return sink_.Int64(i); }
  bool Uint64(uint64_t u) { return sink_.Uint64(u); }
  bool Double(double d) { return sink_.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
    const Number n = readNumber({s, length});
    switch (n.kind) {
      case Number::Kind::kInt:
        return sink_.Int64(n.i);
      case Number::Kind::kUint:
        return sink_.Uint64(n.u);
      case Number::Kind::kDouble:
        return sink_.Double(n.d);
      case Number::Kind::kTooLarge:
        break;
    }
    return refuse("Number too big to be stored in 64 bits or in a double.");
  }
  bool String(const char* s, rapidjson::SizeType length, bool copy) {
    if (escapes_ && holdsSurrogate(s, length)) return refuse(kLoneSurrogate);
    return sink_.String(s, length, copy);
  }
  bool Key(const char* s, rapidjson::SizeType length, bool copy) {
    if (escapes_ && holdsSurrogate(s, length)) return refuse(kLoneSurrogate);
    return sink_.Key(s, length, copy);
  }
  bool StartObject() { return deeper() && sink_.StartObject(); }
  bool StartArray() { return deeper() && sink_.StartArray(); }
  bool EndObject(rapidjson::SizeType members) {
    --depth_;
    return sink_.EndObject(members);
  }
  bool EndArray(rapidjson::SizeType elements) {
    --depth_;
    return sink_.EndArray(elements);
  }

 private:
  static constexpr std::string_view kLoneSurrogate = "The surrogate pair in string is invalid.";

  bool refuse(std::string_view why) {
    refusal_ = why;
    return false;
  }
  bool deeper() { return ++depth_ <= kMaxDepth || refuse("Objects and arrays nested more than 1024 deep."); }

  Sink& sink_;
  bool escapes_;
  int depth_ = 0;
  std::string_view refusal_;
};

}  // namespace bk::json
