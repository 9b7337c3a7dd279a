#include "commands/write_value.h"

#include <iterator>

#include "text/utf8.h"

namespace bk::commands {

Result<std::string> readValue(std::istream& in) {
  std::string text;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return Error("could not read the value from standard input");
  if (text.ends_with('\n')) text.pop_back();
  if (text.ends_with('\r')) text.pop_back();
  return text;
}

bool storableText(std::string_view s) {
  while (!s.empty()) {
    const text::Rune r = text::decodeRune(s);
    if (!r.valid) return false;
    s.remove_prefix(r.size);
  }
  return true;
}

}  // namespace bk::commands
