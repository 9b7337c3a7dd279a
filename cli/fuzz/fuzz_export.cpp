// Feeds arbitrary secrets to the export writer and reads every form back: the dotenv and shell
// quoting must give the exact value, the JSON document must decode to the same map (last of
// equal names wins), and nothing is skipped that should have passed.
//
// Input: records separated by 0x1E, each a name and a value separated by the first 0x1F.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "commands/dangerous.h"
#include "commands/export_format.h"
#include "commands/write_value.h"
#include "json/json.h"

namespace {

using bk::fuzz::check;

// Reverses quoteDotenv.
std::string unquoteDotenv(std::string_view q) {
  check(q.size() >= 2, "quoted value too short");
  if (q.front() == '\'') {
    check(q.back() == '\'', "single quote not closed");
    return std::string(q.substr(1, q.size() - 2));
  }
  check(q.front() == '"' && q.back() == '"', "neither quote form");
  std::string out;
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    if (q[i] != '\\') {
      check(q[i] != '"' && q[i] != '$' && q[i] != '`' && q[i] != '\n' && q[i] != '\r', "unescaped special");
      out.push_back(q[i]);
      continue;
    }
    check(i + 2 < q.size(), "backslash at the end");
    switch (q[++i]) {
      case '\\':
        out.push_back('\\');
        break;
      case '"':
        out.push_back('"');
        break;
      case '$':
        out.push_back('$');
        break;
      case '`':
        out.push_back('`');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      default:
        check(false, "unknown escape");
    }
  }
  return out;
}

// Reverses quoteShell the way a POSIX shell reads it: quoted runs and \' between them.
std::string unquoteShell(std::string_view q) {
  std::string out;
  size_t i = 0;
  while (i < q.size()) {
    if (q[i] == '\'') {
      const size_t end = q.find('\'', i + 1);
      check(end != std::string_view::npos, "single quote not closed");
      out.append(q.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      check(q.substr(i, 2) == "\\'", "stray text between quotes");
      out.push_back('\'');
      i += 2;
    }
  }
  return out;
}

std::vector<bk::session::Secret> secretsOf(std::string_view in) {
  std::vector<bk::session::Secret> out;
  while (!in.empty() && out.size() < 64) {
    const size_t end = in.find('\x1e');
    const std::string_view record = in.substr(0, end);
    in = end == std::string_view::npos ? std::string_view() : in.substr(end + 1);
    const size_t sep = record.find('\x1f');
    bk::session::Secret s;
    s.Name = std::string(record.substr(0, sep));
    if (sep != std::string_view::npos) s.Value = std::string(record.substr(sep + 1));
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<bk::session::Secret> secrets = secretsOf(in);

  for (const bk::session::Secret& s : secrets) {
    check(unquoteDotenv(bk::commands::quoteDotenv(s.Value)) == s.Value, "dotenv quoting does not read back");
    check(unquoteShell(bk::commands::quoteShell(s.Value)) == s.Value, "shell quoting does not read back");
  }

  for (std::string_view format : {"dotenv", "shell"}) {
    std::ostringstream out, err;
    check(bk::commands::writeExport(out, err, format, secrets, bk::commands::DangerousNames::skip).ok(),
          "dotenv or shell export failed");
    if (format == "shell") continue;  // its lines may span several
    size_t passed = 0;
    for (const bk::session::Secret& s : secrets) {
      passed += bk::commands::isVariableName(s.Name) && s.Value.find('\0') == std::string::npos &&
                !bk::commands::dangerousName(s.Name);
    }
    // Every dotenv line is NAME=<quoted value>, and the value reads back.
    const std::string text = out.str();
    size_t lines = 0;
    for (size_t at = 0; at < text.size(); ++lines) {
      const size_t eq = text.find('=', at);
      const size_t end = text.find('\n', at);
      check(eq != std::string::npos && end != std::string::npos && eq < end, "malformed dotenv line");
      check(bk::commands::isVariableName(std::string_view(text).substr(at, eq - at)),
            "dotenv name not a variable name");
      unquoteDotenv(std::string_view(text).substr(eq + 1, end - eq - 1));
      at = end + 1;
    }
    check(lines == passed, "dotenv line count differs");
  }

  // JSON: valid UTF-8 values come back exactly (others come back with U+FFFD for bad bytes).
  std::map<std::string, std::string> expected;
  bool exact = true;
  for (const bk::session::Secret& s : secrets) {
    expected[s.Name] = s.Value;
    exact = exact && bk::commands::storableText(s.Name) && bk::commands::storableText(s.Value);
  }
  std::ostringstream out, err;
  check(bk::commands::writeExport(out, err, "json", secrets, bk::commands::DangerousNames::skip).ok(),
        "json export failed");
  std::map<std::string, std::string> decoded;
  check(bk::json::decode(out.str(), decoded).ok(), "json export does not decode");
  if (exact) check(decoded == expected, "json export does not read back");
  return 0;
}
