// Feeds arbitrary templates to the `inject` parser. A template either parses or fails with a line
// that exists; a parsed one fills without surprises; and any text with each "{" written as
// {{ "{" }} comes back exactly, also around a placeholder.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.h"
#include "commands/template.h"

namespace {

using bk::fuzz::check;

// Replaces only the opening brace, so a{b becomes a{{ "{" }}b. Closing braces, quotes and all
// other bytes pass through as they are.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '{') {
      out += "{{ \"{\" }}";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Parses and fills in one step, handing on a parse error unchanged. Parts point into `source`, so
// that text must outlive the filling; a temporary argument does, as it lasts until the calling
// expression ends.
bk::Result<bk::commands::FilledTemplate> fill(std::string_view source,
                                              const std::vector<bk::session::Secret>& secrets) {
  bk::Result<std::vector<bk::commands::TemplatePart>> parts = bk::commands::parseTemplate(source);
  if (!parts) return std::move(parts).error();
  return bk::commands::fillTemplate(*parts, secrets);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t lines = static_cast<size_t>(std::count(in.begin(), in.end(), '\n')) + 1;

  std::vector<bk::session::Secret> secrets(2);
  secrets[0].Name = "A";
  secrets[0].Value = std::string(in.substr(0, in.size() / 2));  // any bytes, braces included
  secrets[1].Name = "B-b";

  bk::Result<std::vector<bk::commands::TemplatePart>> parts = bk::commands::parseTemplate(in);
  if (!parts) {
    const std::string& m = parts.error().message();
    check(m.starts_with("line "), "error without a line");
    // Skips the five characters of "line ". If no number follows, strtoul returns 0 and the check
    // below fails.
    const size_t line = std::strtoul(m.c_str() + 5, nullptr, 10);
    check(line >= 1 && line <= lines, "error on a line that does not exist");
  } else {
    size_t last = 1;
    for (const bk::commands::TemplatePart& p : *parts) {
      // Compares addresses, not contents: each part has to be a view into the input itself. An
      // empty part at the very end is allowed.
      check(p.text.data() >= in.data() && p.text.data() + p.text.size() <= in.data() + in.size(),
            "part outside the template");
      check(p.line >= last && p.line <= lines, "lines out of order");
      last = p.line;
    }
    bk::Result<bk::commands::FilledTemplate> filled = bk::commands::fillTemplate(*parts, secrets);
    // Failing is legitimate here, since the template may name a secret other than the two above;
    // the error must still say on which line.
    if (!filled) check(filled.error().message().starts_with("line "), "missing name without a line");
  }

  // The quoted braces are literals and not secrets, so the count has to stay 0 however many were
  // escaped.
  bk::Result<bk::commands::FilledTemplate> plain = fill(escaped(in), secrets);
  check(plain.ok() && plain->text == in && plain->secrets == 0, "escaped text does not come back");
  // Covers a placeholder without spaces and one with spaces and a hyphenated name. For the input
  // a{b, A holds the first 3 / 2 = 1 byte, "a", and B-b was given no value, so the expected text
  // is a{baa{b. Braces inside A's value must come out untouched, not be read as a template again.
  const std::string around = escaped(in) + "{{A}}" + escaped(in) + "{{ B-b }}";
  bk::Result<bk::commands::FilledTemplate> both = fill(around, secrets);
  check(both.ok() && both->text == std::string(in) + secrets[0].Value + std::string(in) && both->secrets == 2,
        "placeholders between escaped text");
  return 0;
}
