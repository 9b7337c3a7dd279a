/*
 * Obtains a value for `set` and checks that text is valid UTF-8. valueFromInput picks the route: a
 * terminal gets a prompt and one line read without echo, while other input goes whole to
 * readValue. An empty value is a success, distinct from no value at all, which is an error.
 */
#include "commands/write_value.h"

#include <iostream>
#include <iterator>
#include <memory>

#include "sys/terminal.h"
#include "text/utf8.h"
#include "vault/secret_bytes.h"

namespace bk::commands {

Result<std::string> readValue(std::istream& in) {
  std::string text;
  char buffer[1 << 16];
  // The last read normally comes up short and fails, so gcount() is what keeps the final part:
  // 70000 bytes arrive as 65536 and then 4464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return Error("could not read the value from standard input");
  if (text.ends_with('\n')) text.pop_back();
  if (text.ends_with('\r')) text.pop_back();
  return text;
}

bool typedAtTerminal(const std::istream& in) {
  // Comparing buffers keeps a string stream from prompting even when the process itself has a
  // terminal.
  return in.rdbuf() == std::cin.rdbuf() && sys::isTerminal(sys::StandardStream::kInput);
}

Result<std::string> valueFromInput(std::string_view label, std::istream& in, std::ostream& err) {
  // std::cin has buffered nothing when it is the terminal: the line is read past it.
  if (!typedAtTerminal(in)) return readValue(in);

  // Echo goes off before the prompt appears, so a quick answer to it is not shown.
  Result<std::unique_ptr<sys::EchoOff>> quiet = sys::EchoOff::on();
  if (!quiet) return std::move(quiet).error();
  err << "Value for " << label << ": ";
  err.flush();
  Result<std::optional<std::string>> line = sys::readTerminalLine();
  // Runs only after a line was read, and before echo comes back, so further pasted lines are not
  // left waiting as input.
  const bool pasted = line && *line && sys::discardPendingLines();
  quiet->reset();
  err << "\n";  // the Enter that was not echoed
  if (!line) return std::move(line).error();
  if (!*line) return Error("no value was set: type it and press Enter, or pass it on standard input");
  if (pasted) {
    vault::wipe(**line);
    return Error(
        "no value was set: what was pasted holds several lines, and only values of one line can be typed; "
        "pass a value of several lines on standard input (for example `brindlekeep set NAME < key.pem`)");
  }
  return std::move(**line);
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
