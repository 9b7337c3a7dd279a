// A streaming JSON writer with the program's escapes: `"` and `\` escaped; \b \f \n \r \t as
// short escapes, other characters below U+0020 as \u00xx; "<", ">", "&", U+2028 and U+2029 as
// \u003c, \u003e, \u0026, \u2028 and \u2029; each invalid UTF-8 byte as \ufffd; everything else
// as itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bk::json {

class Writer {
 public:
  enum class Style { kCompact, kIndented };
  explicit Writer(Style style) : indented_(style == Style::kIndented) {}

  void null();
  void boolean(bool value);
  void integer(int64_t value);
  void uint(uint64_t value);
  void string(std::string_view value);
  void beginObject();
  void Key(std::string_view key);                             // then exactly one value
  void member(std::string_view key, std::string_view value);  // Key, then the string
  void endObject();
  void beginArray();
  void endArray();

  std::string take() { return std::move(out_); }
  // What has been written since the last clearPending, for writing a long document out in pieces.
  std::string_view pending() const { return out_; }
  void clearPending() { out_.clear(); }

 private:
  void beforeValue();
  void close(char bracket);
  void newLine();

  std::string out_;
  std::vector<bool> has_items_;  // one per open object or array
  bool after_key_ = false;
  bool indented_;
};

// Appends `value` as a quoted JSON string to `out`.
void appendQuoted(std::string& out, std::string_view value);

}  // namespace bk::json
