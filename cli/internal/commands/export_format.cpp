/*
 * Turns names and values into dotenv, shell, PowerShell or JSON text. writeExport chooses the
 * route: JSON collapses equal names and streams one document, while the line formats share a loop
 * that filters each secret and appends one quoted line for it. The quoting functions check nothing
 * themselves, so that loop has to refuse bad names and NUL bytes before it builds a line. Both
 * routes pass output on in pieces of about 64 KiB, but only the JSON route and writeDocument turn
 * a failed stream into an error.
 */
#include "commands/export_format.h"

#include <algorithm>

#include "commands/dangerous.h"
#include "json/writer.h"
#include "text/sanitize.h"

namespace bk::commands {

std::string quoteDotenv(std::string_view value) {
  std::string out;
  // Single quotes have no escapes here, so a value with a single quote or a line break needs the
  // other form: it's becomes "it's", while $HOME stays '$HOME'.
  if (value.find_first_of("'\n\r") == std::string_view::npos) {
    out.reserve(value.size() + 2);
    out.push_back('\'');
    out.append(value);
    out.push_back('\'');
    return out;
  }
  // An eighth extra is room for some escapes, not a limit; a value with more of them makes the
  // string grow.
  out.reserve(value.size() + value.size() / 8 + 2);
  out.push_back('"');
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '$':
        out += "\\$";
        break;
      case '`':
        out += "\\`";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string quoteShell(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('\'');
  for (const char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

size_t powerShellQuoteLength(std::string_view text) {
  if (text.starts_with('\'')) return 1;
  // U+2018 to U+201B: E2 80 98 to E2 80 9B.
  if (text.size() >= 3 && text.starts_with("\xE2\x80") && static_cast<unsigned char>(text[2]) >= 0x98 &&
      static_cast<unsigned char>(text[2]) <= 0x9B) {
    return 3;
  }
  // A sequence cut short, such as E2 80 at the end of the text, also ends here and is then copied
  // as ordinary bytes.
  return 0;
}

std::string quotePowerShell(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('\'');
  while (!value.empty()) {
    const size_t quote = powerShellQuoteLength(value);
    if (quote > 0) {
      // The quote is doubled as itself, so U+2019 becomes two U+2019 and not two ASCII quotes.
      // Stepping byte by byte elsewhere can't match inside another character of valid UTF-8, since
      // E2 is never a continuation byte.
      out.append(value.substr(0, quote)).append(value.substr(0, quote));
      value.remove_prefix(quote);
    } else {
      out.push_back(value.front());
      value.remove_prefix(1);
    }
  }
  out.push_back('\'');
  return out;
}

std::string dotenvLine(std::string_view name, std::string_view value) {
  std::string line(name);
  line.push_back('=');
  line += quoteDotenv(value);
  line.push_back('\n');
  return line;
}

std::string shellLine(std::string_view name, std::string_view value) {
  std::string line = "export ";
  line.append(name);
  line.push_back('=');
  line += quoteShell(value);
  line.push_back('\n');
  return line;
}

std::string powerShellLine(std::string_view name, std::string_view value) {
  std::string line = "$env:";
  line.append(name);
  line += " = ";
  line += quotePowerShell(value);
  line.push_back('\n');
  return line;
}

namespace {

using Members = std::vector<std::pair<std::string_view, std::string_view>>;

// Writes the JSON document of `members` to `emit` in pieces of about 64 KiB, so a large export is
// never held whole.
template <class Emit>
void emitJsonDocument(const Members& members, Emit&& emit) {
  json::Writer w(json::Writer::Style::kIndented);
  w.beginObject();
  for (const auto& [name, value] : members) {
    w.Key(name);
    w.string(value);
    // The size is tested after a whole member, so a piece can exceed 64 KiB by the length of one
    // member.
    if (w.pending().size() >= (1 << 16)) {
      emit(w.pending());
      w.clearPending();
    }
  }
  w.endObject();
  emit(w.pending());
  emit("\n");
}

Result<size_t> writeJSON(std::ostream& out, std::ostream& err, std::span<const session::Secret> secrets) {
  Members members;
  members.reserve(secrets.size());
  for (const session::Secret& s : secrets) {
    if (dangerousName(s.Name)) {
      err << "brindlekeep: " << text::sanitize(s.Name)
          << " changes how programs start: don't load this output into a process environment without "
             "checking it\n";
    }
    // The members are views into `secrets`, which must stay unchanged until the document has been
    // emitted.
    members.emplace_back(s.Name, s.Value);
  }
  // Equal names must collapse to the last one, whatever the input order. Secrets come sorted, and
  // checking that costs one comparison per name where sorting costs a score of them.
  const auto byName = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(members.begin(), members.end(), byName)) {
    // A stable sort keeps equal names in input order, which is what lets the later value win
    // below.
    std::stable_sort(members.begin(), members.end(), byName);
  }
  // Compacts in place: A=first, A=second, B=x leaves A=second, B=x with kept at 2. `kept` never
  // passes the element being read, so no unread member is overwritten.
  size_t kept = 0;
  for (const auto& m : members) {
    if (kept > 0 && members[kept - 1].first == m.first) {
      members[kept - 1].second = m.second;
    } else {
      members[kept++] = m;
    }
  }
  members.resize(kept);
  emitJsonDocument(members, [&out](std::string_view piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  });
  // Flushing before the test brings out a failure that buffering would otherwise hide.
  out.flush();
  if (!out) return Error("could not write the output");
  return members.size();
}

}  // namespace

Status writeDocument(std::ostream& out, const std::string& document) {
  out.write(document.data(), static_cast<std::streamsize>(document.size()));
  out.flush();
  if (!out) return Error("could not write the output");
  return ok();
}

std::string jsonDocument(const Members& members) {
  std::string out;
  emitJsonDocument(members, [&out](std::string_view piece) { out += piece; });
  return out;
}

Result<size_t> writeExport(std::ostream& out, std::ostream& err, std::string_view format,
                           std::span<const session::Secret> secrets, DangerousNames dangerous) {
  if (format == "json") return writeJSON(out, err, secrets);
  // Every other format string, the empty one included, gets dotenv lines.
  const auto line = format == "shell" ? shellLine : format == "powershell" ? powerShellLine : dotenvLine;
  std::string lines;
  size_t written = 0;
  for (const session::Secret& s : secrets) {
    // The name is tested first, so the two later messages can print it without sanitizing.
    if (!isVariableName(s.Name)) {
      err << "brindlekeep: skipped " << text::sanitize(s.Name) << ": it is not a valid variable name\n";
    } else if (s.Value.find('\0') != std::string::npos) {
      err << "brindlekeep: skipped " << s.Name << ": its value contains a NUL byte\n";
    } else if (dangerous == DangerousNames::skip && dangerousName(s.Name)) {
      err << "brindlekeep: skipped " << s.Name
          << ": it changes how programs start, pass --allow-dangerous to include it\n";
    } else {
      lines += line(s.Name, s.Value);
      ++written;
      if (lines.size() >= (1 << 16)) {
        out << lines;
        lines.clear();
      }
    }
  }
  out << lines;
  out.flush();
  return written;  // a reader that stops early is no failure of ours
}

}  // namespace bk::commands
