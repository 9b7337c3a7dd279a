// The terminal (a console on Windows) behind the standard streams.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "errors/errors.h"

namespace bk::sys {

enum class StandardStream { kInput, kOutput, kError };

// Whether the stream is a terminal rather than a file or pipe.
bool isTerminal(StandardStream stream);

// How many columns the terminal behind the stream shows; nullopt when it is not a terminal or
// does not say.
std::optional<size_t> terminalColumns(StandardStream stream);

// Echo turned off on standard input's terminal while a secret is typed, and turned back on
// however the typing ends: when the guard goes, or when an interrupt ends the process (the
// terminal would otherwise be left silent for the shell that follows).
class EchoOff {
 public:
  // Turns echo off until the guard is destroyed. One guard at a time.
  static Result<std::unique_ptr<EchoOff>> on();
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  EchoOff() = default;
};

// One line typed at the terminal on standard input, without its line ending; nullopt when the
// input ends first. Read straight from the terminal, as UTF-8.
Result<std::optional<std::string>> readTerminalLine();

// Whether more lines were waiting at the terminal after the one just read, as when a value of
// several lines is pasted at a prompt; they are thrown away, so that no shell reads them next.
bool discardPendingLines();

}  // namespace bk::sys
