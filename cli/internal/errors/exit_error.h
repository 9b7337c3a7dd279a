// An exit status to leave with, without printing anything: what `run` returns when its child
// ends with a non-zero status.
#pragma once

#include <string>

#include "errors/errors.h"

namespace bk {

// The detail that report() looks for anywhere in an error's chain.
struct ExitError {
  int code = 0;
};

// An error with the message "exit <code>" that carries ExitError{code}.
inline Error makeExitError(int code) {
  return Error("exit " + std::to_string(code)).withDetail(ExitError{code});
}

}  // namespace bk
