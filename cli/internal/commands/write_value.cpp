#include "commands/write_value.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <iterator>
#include <memory>

#include "sys/echo_off.h"
#include "sys/errno_error.h"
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

Result<std::string> valueFromInput(std::string_view name, std::istream& in, std::ostream& err) {
  if (in.rdbuf() != std::cin.rdbuf() || ::isatty(STDIN_FILENO) != 1) return readValue(in);

  Result<std::unique_ptr<sys::EchoOff>> quiet = sys::EchoOff::on(STDIN_FILENO);
  if (!quiet) return std::move(quiet).error();
  err << "Value for " << name << ": ";
  err.flush();
  // Straight from the descriptor: std::cin has buffered nothing, and must not read past the line.
  std::string line;
  while (true) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error("could not read the value from the terminal: " + sys::errnoText(errno));
    if (n == 0) {
      quiet->reset();
      err << "\n";
      return Error("no value was set: type it and press Enter, or pass it on standard input");
    }
    if (c == '\n') break;
    line.push_back(c);
  }
  quiet->reset();
  err << "\n";  // the Enter that was not echoed
  if (line.ends_with('\r')) line.pop_back();
  return line;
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
