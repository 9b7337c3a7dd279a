// Echo turned off on a terminal while a secret is typed, and turned back on however the typing
// ends: when the guard goes, or when a signal ends the process (the terminal would otherwise be
// left silent for the shell that follows).
#pragma once

#include <termios.h>

#include <memory>

#include "errors/errors.h"

namespace bk::sys {

class EchoOff {
 public:
  // Turns echo off on the terminal `fd` until the guard is destroyed. SIGINT, SIGTERM, SIGHUP and
  // SIGQUIT meanwhile first restore the terminal, then take the course they had before. One
  // guard at a time.
  static Result<std::unique_ptr<EchoOff>> on(int fd);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  EchoOff() = default;
};

}  // namespace bk::sys
