// The help text printed by `help`, `-h`, `--help` and a bare invocation.
#pragma once

#include <string>

namespace bk::frontend {

std::string helpText();

}  // namespace bk::frontend
