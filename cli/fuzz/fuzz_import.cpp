// Feeds arbitrary files to the `import` reader in each format. A file either reads, giving valid
// names (each once) and UTF-8 values, or fails on a line that exists; what it reads, written out
// again by `export`'s writers, reads back the same in every format.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "commands/dangerous.h"
#include "commands/export_format.h"
#include "commands/import_format.h"
#include "commands/write_value.h"

namespace {

using bk::commands::ImportedSecret;
using bk::commands::ImportFormat;
using bk::fuzz::check;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Leaves out each secret's line number, because text written out again may place the same secret
// on another line. Order is kept, so two results are equal only if names, values and order all
// agree.
Pairs pairsOf(const std::vector<ImportedSecret>& secrets) {
  Pairs out;
  for (const ImportedSecret& s : secrets) out.emplace_back(s.name, s.value);
  return out;
}

// Reads exported text with the same parser as the fuzzed input. The result is dereferenced right
// after the check, so a failed parse has to be caught there.
Pairs readBack(const std::string& text, ImportFormat format) {
  bk::Result<std::vector<ImportedSecret>> r = bk::commands::parseImport(text, format, "f");
  check(r.ok(), "what export writes does not read back");
  return pairsOf(*r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // One more than the number of line feeds, so that a last line without one counts too: "a\nb" has
  // 2 lines and empty input has 1.
  const size_t lines = static_cast<size_t>(std::count(in.begin(), in.end(), '\n')) + 1;

  for (ImportFormat format :
       {ImportFormat::dotenv, ImportFormat::shell, ImportFormat::powershell, ImportFormat::json}) {
    bk::Result<std::vector<ImportedSecret>> r = bk::commands::parseImport(in, format, "f");
    if (!r) {
      const std::string& m = r.error().message();
      check(m.starts_with("f:"), "error without the file");
      // Skips the two characters of "f:". Without digits there strtoul gives 0, which the lower
      // bound of the next check rejects.
      const size_t line = std::strtoul(m.c_str() + 2, nullptr, 10);
      check(line >= 1 && line <= lines, "error on a line that does not exist");
      continue;
    }
    std::set<std::string> names;
    size_t last = 1;
    for (const ImportedSecret& s : *r) {
      check(bk::commands::isVariableName(s.name), "not a variable name");
      check(bk::commands::storableText(s.value), "value not UTF-8");
      check(names.insert(s.name).second, "a name twice");
      // Equal line numbers are accepted, so several secrets may share a line; only a step
      // backwards or past the end of the input fails.
      check(s.line >= last && s.line <= lines, "lines out of order");
      last = s.line;
    }
    const Pairs read = pairsOf(*r);
    std::string dotenv, shell, powerShell;
    bool lineForms = true;
    for (const auto& [name, value] : read) {
      // One NUL in any value turns off the three line-based round trips for the whole input, since
      // they compare the complete list. The JSON round trip still runs.
      lineForms = lineForms && value.find('\0') == std::string::npos;
      dotenv += bk::commands::dotenvLine(name, value);
      shell += bk::commands::shellLine(name, value);
      powerShell += bk::commands::powerShellLine(name, value);
    }
    if (lineForms) {
      check(readBack(dotenv, ImportFormat::dotenv) == read, "dotenv round trip");
      check(readBack(shell, ImportFormat::shell) == read, "shell round trip");
      check(readBack(powerShell, ImportFormat::powershell) == read, "PowerShell round trip");
    }
    // The JSON comparison is made in sorted order, not file order. Names were checked to be unique
    // above, so values never decide the order.
    Pairs sorted = read;
    std::sort(sorted.begin(), sorted.end());
    // These are views into the strings of `sorted`, which must stay unchanged until the document
    // has been written and compared.
    std::vector<std::pair<std::string_view, std::string_view>> members(sorted.begin(), sorted.end());
    check(readBack(bk::commands::jsonDocument(members), ImportFormat::json) == sorted, "json round trip");
  }
  return 0;
}
