/*
 * Holds the steps shared by JSON reads: a scan of the raw text, reusable per-thread memory, number
 * and surrogate rules, and the parse itself. parseTree runs the reader through Checked, which
 * calls readNumber and holdsSurrogate before passing events to the document. Leases nest like a
 * stack, so they must be released in the reverse order of their creation.
 */
#include "json/parse.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "text/utf8.h"

namespace bk::json {
namespace {

// Held by pointer so that growing the vector for a nested parse leaves the outer parse's workspace
// where it is.
thread_local std::vector<std::unique_ptr<Workspace>> workspaces;
thread_local size_t workspacesInUse = 0;

// A larger copy is let go after its parse rather than kept for the next one.
constexpr size_t kKeptBuffer = size_t{64} << 10;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// For a number with a significant digit that from_chars found out of range: whether it is too
// large (rather than too close to zero) for a double, from the place of its first significant
// digit and its exponent.
bool overflows(std::string_view s) {
  size_t i = s[0] == '-' ? 1 : 0;
  // "123e400" gives 2 + 400, too large; "0.001e-400" gives -3 - 400, too close to zero.
  int64_t place = 0;  // of the first significant digit; 0 for the units
  bool found = false;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    if (found) {
      ++place;
    } else if (s[i] != '0') {
      found = true;
    }
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && isDigit(s[i]); ++i) {
      if (!found) {
        --place;
        found = s[i] != '0';
      }
    }
  }
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    // The cap keeps a very long exponent from overflowing int64, while its sign still decides the
    // result.
    for (; i < s.size() && isDigit(s[i]); ++i)
      exponent = std::min<int64_t>(exponent * 10 + (s[i] - '0'), int64_t{1} << 40);
    if (negative) exponent = -exponent;
  }
  return place + exponent > 0;
}

}  // namespace

Heap& stackHeap() {
  static Heap heap;
  return heap;
}

TextFacts examine(std::string_view text) {
  TextFacts facts;
  facts.nul = std::memchr(text.data(), 0, text.size()) != nullptr;
  facts.escapes = std::memchr(text.data(), '\\', text.size()) != nullptr;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    uint64_t word;
    // Skips eight ASCII bytes at a time: the mask picks out each byte's top bit, and one set bit
    // sends the scan to the bytewise path.
    if (i + 8 <= n && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080) == 0)) {
      i += 8;
    } else if (p[i] < 0x80) {
      ++i;
    } else {
      facts.ascii = false;
      const text::Rune r = text::decodeRune(text.substr(i));
      if (!r.valid) {
        facts.validUtf8 = false;
        // Stopping early loses nothing, as the NUL and backslash searches have already covered the
        // whole text.
        break;
      }
      i += r.size;
    }
  }
  return facts;
}

Error invalid(std::string_view why) { return Error("invalid JSON: " + std::string(why)); }
Error invalid(rapidjson::ParseErrorCode code) { return invalid(rapidjson::GetParseError_En(code)); }
Error nulByte() { return invalid("A NUL character outside of a \\u escape."); }

WorkspaceLease::WorkspaceLease() {
  // A new workspace is made only when this thread nests deeper than it has before.
  if (workspacesInUse == workspaces.size()) workspaces.push_back(std::make_unique<Workspace>());
  workspace_ = workspaces[workspacesInUse++].get();
}

WorkspaceLease::~WorkspaceLease() {
  workspace_->arena.clear();
  if (workspace_->buffer.capacity() > kKeptBuffer) {
    // clear() would keep the capacity; swapping with an empty string gives the memory back.
    std::string().swap(workspace_->buffer);
  } else {
    workspace_->buffer.clear();
  }
  --workspacesInUse;
}

// Expects a non-empty number that the reader has already checked for syntax. "1.0" and "1e2" are
// doubles even though their values are whole.
Number readNumber(std::string_view text) {
  Number n{Number::Kind::kDouble};
  const char* end = text.data() + text.size();
  if (text.find_first_of(".eE") == std::string_view::npos) {
    const bool negative = text[0] == '-';
    uint64_t magnitude = 0;
    if (std::from_chars(text.data() + negative, end, magnitude).ec != std::errc()) {
      n.kind = Number::Kind::kTooLarge;
    } else if (!negative && magnitude > uint64_t{INT64_MAX}) {
      n.kind = Number::Kind::kUint;
      n.u = magnitude;
    } else if (negative && magnitude > uint64_t{INT64_MAX} + 1) {
      // The negative side reaches one further: -9223372036854775808 has magnitude INT64_MAX + 1
      // and is kInt, and the unsigned subtraction below negates it without signed overflow.
      n.kind = Number::Kind::kTooLarge;
    } else {
      n.kind = Number::Kind::kInt;
      n.i = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    }
    return n;
  }
  // from_chars reports both extremes as out of range and leaves n.d untouched, so "1e-400" reads
  // as 0 while "1e400" is refused.
  if (std::from_chars(text.data(), end, n.d).ec == std::errc::result_out_of_range && overflows(text)) {
    n.kind = Number::Kind::kTooLarge;
  }
  return n;
}

bool holdsSurrogate(const char* s, size_t length) {
  const char* end = s + length;
  for (const void* p = std::memchr(s, 0xED, length); p != nullptr;) {
    const char* at = static_cast<const char*>(p) + 1;
    // After 0xED, a second byte from 0xA0 up encodes a surrogate: U+DC00 is ED B0 80, whereas the
    // ordinary U+D55C is ED 95 9C.
    if (at < end && static_cast<unsigned char>(*at) >= 0xA0) return true;
    p = std::memchr(at, 0xED, static_cast<size_t>(end - at));
  }
  return false;
}

Status parseTree(char* text, bool escapes, Document& doc) {
  Reader reader(&stackHeap(), kStackCapacity);
  Checked<Document> checked(doc, escapes);
  rapidjson::InsituStringStream in(text);
  rapidjson::ParseResult result;
  auto parse = [&](Document&) {
    result = reader.Parse<kParseFlags>(in, checked);
    // Populate takes the finished root off the parse stack only when this returns true.
    return !result.IsError();
  };
  doc.Populate(parse);
  if (!result.IsError()) return ok();
  // A refusal by Checked reaches rapidjson as a bare termination code, so the specific reason is
  // looked for first.
  if (!checked.refusal().empty()) return invalid(checked.refusal());
  return invalid(result.Code());
}

}  // namespace bk::json
