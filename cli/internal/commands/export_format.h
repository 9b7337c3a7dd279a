// The forms `export` writes: dotenv lines, shell `export` statements, PowerShell `$env:`
// assignments and a JSON object.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/dangerous.h"
#include "errors/errors.h"
#include "session/secrets.h"

namespace bk::commands {

// A value for a dotenv line: in single quotes when it holds no single quote and no line break,
// taken literally; otherwise in double quotes with \ " $ ` escaped and line breaks as \n and \r.
std::string quoteDotenv(std::string_view value);

// A value for a POSIX shell: in single quotes, each single quote inside written as '\''.
std::string quoteShell(std::string_view value);

// How long the PowerShell single quote at the start of `text` is: 1 for ', 3 for each of the
// quotation marks U+2018 to U+201B that PowerShell reads as one; 0 when none starts it.
size_t powerShellQuoteLength(std::string_view text);

// A value for PowerShell: in single quotes, taken literally (line breaks included), each of its
// single quotes (of any of the four kinds) written twice.
std::string quotePowerShell(std::string_view value);

// "NAME=<quoteDotenv(value)>\n"
std::string dotenvLine(std::string_view name, std::string_view value);
// "export NAME=<quoteShell(value)>\n"
std::string shellLine(std::string_view name, std::string_view value);
// "$env:NAME = <quotePowerShell(value)>\n"
std::string powerShellLine(std::string_view name, std::string_view value);

// The JSON object of `members` (names in ascending byte order, no name twice), two-space indented,
// with a final line end; "{}\n" when there are none.
std::string jsonDocument(const std::vector<std::pair<std::string_view, std::string_view>>& members);

// Writes a whole JSON document (from jsonDocument or the listings' json::Writer, line end
// included) to `out`; the one way JSON output leaves the program, so a failed write is an error.
Status writeDocument(std::ostream& out, const std::string& document);

// Writes `secrets` (sorted by name) to `out` in `format`: "" or "dotenv", "shell", "powershell"
// or "json". Dotenv, shell and PowerShell leave out, with a line on `err`, names that are not variable names,
// values with a NUL byte and, unless `allowDangerous`, dangerous names; JSON keeps every secret (the last of
// equal names wins) and warns on `err` about each dangerous name. Only JSON reports a write error. The result
// is the number of secrets written.
Result<size_t> writeExport(std::ostream& out, std::ostream& err, std::string_view format,
                           std::span<const session::Secret> secrets, DangerousNames dangerous);

}  // namespace bk::commands
