// Feeds arbitrary bytes to the terminal-safe filter and checks what it promises: valid UTF-8 out,
// no control character but the line feed (and that only in multi-line mode), one output
// character per input unit, and nothing changed in text that was already safe.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "check.h"
#include "text/sanitize.h"
#include "text/utf8.h"

namespace {

using bk::fuzz::check;

void checkOutput(std::string_view in, std::string_view out, bool multiLine) {
  size_t units = 0, newlines = 0;
  for (size_t i = 0; i < in.size(); ++units) {
    const bk::text::Rune r = bk::text::decodeRune(in.substr(i));
    if (r.valid && r.value == '\n') ++newlines;
    i += r.size;
  }
  size_t chars = 0;
  for (size_t i = 0; i < out.size(); ++chars) {
    const bk::text::Rune r = bk::text::decodeRune(out.substr(i));
    check(r.valid, "invalid UTF-8 in the output");
    check(r.value >= 0x20 || (multiLine && r.value == '\n'), "control character in the output");
    check(!(r.value >= 0x7F && r.value <= 0x9F), "DEL or C1 control in the output");
    i += r.size;
  }
  check(chars == units + (multiLine ? 0 : newlines), "output length differs from input units");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (bool multiLine : {false, true}) {
    const auto breaks = multiLine ? bk::text::LineBreaks::keep : bk::text::LineBreaks::escape;
    const std::string out = bk::text::sanitize(in, breaks);
    checkOutput(in, out, multiLine);
    check(bk::text::sanitize(out, breaks) == out, "not idempotent");
  }
  return 0;
}
