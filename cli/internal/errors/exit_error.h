// The exit status an error leaves with: what `run` returns when its child ends with a non-zero
// status (silently), or when the child never started (127 or 126, with the message).
#pragma once

#include <string>

#include "errors/errors.h"

namespace bk {

// Whether report() still prints the error's message.
enum class Message { hidden, printed };

// The detail that report() looks for anywhere in an error's chain.
struct ExitError {
  int code = 0;
  Message message = Message::hidden;
};

// An error with the message "exit <code>" that carries ExitError{code}: nothing is printed.
inline Error makeExitError(int code) {
  return Error("exit " + std::to_string(code)).withDetail(ExitError{code});
}

// `error`, reported as usual but leaving with `code` instead of 1.
inline Error withExitCode(Error error, int code) {
  return std::move(error).withDetail(ExitError{code, Message::printed});
}

}  // namespace bk
