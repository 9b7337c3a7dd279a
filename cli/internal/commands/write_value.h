// Where `set` gets its value when none is on the command line, and which values it can store.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::commands {

// All of `in`, without size limit, less one final line feed and then one final carriage return,
// so that `echo value |` and a file saved on Windows both give the value alone.
Result<std::string> readValue(std::istream& in);

// Whether `in` is this process's standard input and that is a terminal, where `set` prompts.
bool typedAtTerminal(const std::istream& in);

// The value of `set NAME` when none is on the command line. When typedAtTerminal(in): "Value for
// `label`: " on `err`, then one line typed without echo, less its line end; input that ends
// (Ctrl-D) before the line does gives no value. Otherwise readValue of `in`.
Result<std::string> valueFromInput(std::string_view label, std::istream& in, std::ostream& err);

// True when `s` is valid UTF-8: item content is JSON text, where any other byte would not survive.
bool storableText(std::string_view s);

}  // namespace bk::commands
