// Reading secrets from a file: the forms `export` writes, read back byte for byte, and the
// dotenv files people write by hand (`export ` prefixes, unquoted values, comments, blank lines).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"

namespace bk::commands {

enum class ImportFormat { dotenv, json, shell, powershell };

// The format of --format ("dotenv", "json", "shell" or "powershell"); when it is not given, a file
// whose name ends in ".json" is JSON, one ending in ".ps1" PowerShell, and anything else dotenv.
Result<ImportFormat> importFormatFor(std::string_view flag, std::string_view fileName);

// One secret the file sets, and the line its name is on.
struct ImportedSecret {
  std::string name;
  std::string value;
  size_t line = 0;
};

// Every secret of `text` in file order. Names must be variable names, values valid UTF-8, and no
// name may be set twice. Anything that does not read fails the whole file with
// "LABEL:LINE: reason" (`label` is used as given); a leading UTF-8 byte order mark is skipped.
//
//   dotenv  NAME=VALUE lines, optionally after "export ": VALUE in single quotes (literal), in
//           double quotes (\\ \" \$ \` \n \r \t escapes; a bare $ or ` is refused), or unquoted
//           (blanks around it and a " #" comment dropped; quotes, \, $ and ` refused).
//   shell   [export ]NAME=WORD, WORD made of single-quoted runs (over any number of lines), \x,
//           double-quoted runs with the POSIX escapes, and plain characters a shell leaves alone.
//   powershell  $env:NAME = 'VALUE' (`$env:` in any case, blanks around =), VALUE in single
//           quotes of any of PowerShell's four kinds, literal over any number of lines, a quote
//           written twice standing for itself.
//   json    one object whose members are all strings.
// Both line forms take # comments, blank lines and CRLF line ends.
Result<std::vector<ImportedSecret>> parseImport(std::string_view text, ImportFormat format,
                                                std::string_view label);

}  // namespace bk::commands
