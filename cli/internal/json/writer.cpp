/*
 * Builds JSON text in one string, in call order, putting in commas, line breaks and indentation
 * itself. Values and keys first pass through beforeValue, which decides on the separator from a
 * stack with one flag per open object or array. That state lives apart from the text, so emptying
 * the buffer in mid-document does not disturb the commas that follow. Begin and end calls must
 * pair up, and a key must be followed by its value.
 */
#include "json/writer.h"

#include <array>
#include <charconv>

#include "text/utf8.h"

namespace bk::json {
namespace {

// The bytes written as they are: printable ASCII but for the quote, the backslash and < > &.
constexpr std::array<bool, 256> kCopied = [] {
  std::array<bool, 256> copied{};
  for (unsigned c = 0x20; c < 0x80; ++c)
    copied[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return copied;
}();

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    // Runs of ordinary bytes in one append: most names and values are nothing else.
    size_t end = i;
    while (end < s.size() && kCopied[static_cast<unsigned char>(s[end])]) ++end;
    if (end > i) {
      out.append(s.data() + i, end - i);
      i = end;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const text::Rune r = text::decodeRune(s.substr(i));
      const size_t len = r.size;
      if (!r.valid) {
        out += "\\ufffd";
        // Only the offending byte is consumed; the next one is decoded afresh and may begin a good
        // character.
        ++i;
      } else if (len == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
        // The two separators are E2 80 A8 and E2 80 A9; the mask above drops the one bit in which
        // they differ.
        out += (s[i + 2] == '\xA8') ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out.append(s.substr(i, len));
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

// Two spaces for each container still open, so callers push or pop before calling it.
void Writer::newLine() {
  out_.push_back('\n');
  out_.append(2 * has_items_.size(), ' ');
}

// A value after a key needs no separator, as the key has already placed one. In {"a":1,"b":2} the
// first key finds the flag false and sets it, and the second finds it true and writes the comma.
void Writer::beforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  if (indented_) newLine();
}

void Writer::close(char bracket) {
  // Read before the pop, which discards it. Popping before newLine puts the bracket at the
  // parent's indentation, and an empty container stays on one line as {} or [].
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (indented_ && had_items) newLine();
  out_.push_back(bracket);
}

void Writer::null() {
  beforeValue();
  out_ += "null";
}

void Writer::boolean(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
}

void Writer::integer(int64_t value) {
  beforeValue();
  // The longest 64-bit values take 20 characters, sign included, so to_chars has room; it writes
  // no terminating null, hence the append up to end.
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out_.append(buf, end);
}

void Writer::uint(uint64_t value) {
  beforeValue();
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out_.append(buf, end);
}

void Writer::string(std::string_view value) {
  beforeValue();
  appendQuoted(out_, value);
}

void Writer::beginObject() {
  beforeValue();
  out_.push_back('{');
  has_items_.push_back(false);
}

void Writer::Key(std::string_view key) {
  beforeValue();
  appendQuoted(out_, key);
  out_ += indented_ ? ": " : ":";
  after_key_ = true;
}

void Writer::member(std::string_view key, std::string_view value) {
  Key(key);
  string(value);
}

void Writer::endObject() { close('}'); }

void Writer::beginArray() {
  beforeValue();
  out_.push_back('[');
  has_items_.push_back(false);
}

void Writer::endArray() { close(']'); }

}  // namespace bk::json
