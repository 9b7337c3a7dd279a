// What the program says about its commands: the general help, one command's help, and the
// answer to a command name that is not one.
#pragma once

#include <string>
#include <string_view>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "frontend/command_table.h"

namespace bk::frontend {

// The width help is fitted to when standard output is not a terminal.
inline constexpr size_t kPlainHelpWidth = 80;

// The width of the terminal on standard output, or kPlainHelpWidth.
size_t helpWidth();

// The general help: `help`, `-h`, `--help` and a bare invocation, fitted to `width` columns.
std::string helpText(size_t width);

// One command's help: usage, one sentence, its flags, one example, fitted to `width` columns
// except for the example, which stays one line.
std::string commandHelp(const Command& command, size_t width);

// What a command does in a few words: the description of its line in the general help, or its
// sentence without the full stop for a command not listed there.
std::string_view shortSummary(const Command& command);

// `help` alone prints the general help; `help COMMAND` that command's help.
Status printHelp(const cmdline::Args& args, const Streams& io);

// "unknown command %q: run `brindlekeep help`", with the nearest command when one is close.
Error unknownCommand(std::string_view command);

}  // namespace bk::frontend
