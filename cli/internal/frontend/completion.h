// Shell completion scripts for bash, zsh, fish and PowerShell, written from the command table: the commands
// and their aliases, each command's flags, the fixed values of a flag, and what a command's first
// operand may be. Names that only the server knows (projects, environments, secrets) are left
// to the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "frontend/command_table.h"

namespace bk::frontend {

enum class Shell { bash, zsh, fish, powershell };

// The shell called `name` ("bash", "zsh", "fish", "powershell"), if it is one of them.
std::optional<Shell> shellNamed(std::string_view name);

// The whole script, ready to be sourced or installed where the shell looks for completions.
std::string completionScript(Shell shell);

// `completion SHELL` prints the script for SHELL.
Status printCompletion(const cmdline::Args& args, const Streams& io);

}  // namespace bk::frontend
