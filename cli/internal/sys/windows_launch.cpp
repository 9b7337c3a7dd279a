#include "sys/windows_launch.h"

#include <algorithm>
#include <vector>

#include "errors/exit_error.h"
#include "sys/process.h"
#include "text/ascii.h"
#include "text/quote.h"

namespace bk::sys::windows {
namespace {

constexpr std::string_view kDefaultPathext = ".COM;.EXE;.BAT;.CMD";
constexpr std::string_view kUseCmd = "; to run a command line through cmd.exe, use cmd /c";

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool namesADirectory(std::string_view name) { return name.find_first_of("\\/:") != std::string_view::npos; }

// Drive-absolute (`C:\`) or a share (`\\server\`): an entry relative to the current directory
// (`.`, `bin`, `\tools`) would bring back the planting the lookup is there to prevent.
bool isAbsolute(std::string_view dir) {
  if (dir.size() >= 3 && isLetter(dir[0]) && dir[1] == ':' && isSeparator(dir[2])) return true;
  return dir.size() >= 2 && isSeparator(dir[0]) && isSeparator(dir[1]);
}

std::vector<std::string_view> split(std::string_view list) {
  std::vector<std::string_view> out;
  while (!list.empty()) {
    const size_t end = std::min(list.find(';'), list.size());
    std::string_view entry = list.substr(0, end);
    // cmd.exe takes `"C:\Program Files\x"` as the folder inside the quotes.
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"')
      entry = entry.substr(1, entry.size() - 2);
    if (!entry.empty()) out.push_back(entry);
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return out;
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!isSeparator(out.back())) out.push_back('\\');
  out.append(name);
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return text::upperAscii(x) == text::upperAscii(y);
         });
}

// The extension of the last element, dot included, or nothing.
std::string_view extensionOf(std::string_view name) {
  const size_t start = name.find_last_of("\\/:");
  const std::string_view last = start == std::string_view::npos ? name : name.substr(start + 1);
  const size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : last.substr(dot);
}

// The names tried for `name` in one folder, in order.
std::vector<std::string> candidates(std::string_view name, std::string_view pathext,
                                    bool anyExtensionAsGiven) {
  std::vector<std::string_view> extensions = split(pathext.empty() ? kDefaultPathext : pathext);
  std::erase_if(extensions, [](std::string_view e) { return e.size() < 2 || e[0] != '.'; });
  std::vector<std::string> out;
  const std::string_view own = extensionOf(name);
  if (!own.empty() &&
      (anyExtensionAsGiven || std::any_of(extensions.begin(), extensions.end(),
                                          [own](auto e) { return equalsIgnoringCase(e, own); }))) {
    out.emplace_back(name);
  }
  for (std::string_view e : extensions) out.push_back(std::string(name) + std::string(e));
  return out;
}

Error notFound(std::string message) { return withExitCode(Error(std::move(message)), kProgramNotFound); }
Error refused(std::string message) { return withExitCode(Error(std::move(message)), kProgramNotExecutable); }

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// cmd.exe passes these on outside quotes without giving them a meaning of their own.
bool passesUnquoted(char c) {
  return isLetter(c) || (c >= '0' && c <= '9') ||
         std::string_view("#$*+-./:?@\\_").find(c) != std::string_view::npos;
}

void appendForCmd(std::string& line, std::string_view arg) {
  if (!arg.empty() && arg.back() != '\\' && std::all_of(arg.begin(), arg.end(), passesUnquoted)) {
    line.append(arg);
    return;
  }
  // Inside quotes cmd.exe gives & | < > ^ no meaning; a quote is written `""`, which keeps both
  // cmd.exe and the C runtime inside the quotes. Backslashes before a quote come in pairs for
  // the C runtime.
  line.push_back('"');
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2, '\\');
      line.append("\"\"");
    } else {
      line.append(backslashes, '\\');
      line.push_back(c);
    }
    backslashes = 0;
  }
  line.append(backslashes * 2, '\\');
  line.push_back('"');
}

void appendForCRuntime(std::string& line, std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    line.append(arg);
    return;
  }
  // Backslashes are literal except before a quote, where they come in pairs.
  line.push_back('"');
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    line.push_back(c);
    backslashes = 0;
  }
  line.append(backslashes * 2, '\\');
  line.push_back('"');
}

}  // namespace

Result<std::string> findProgram(std::string_view name, const SearchPlaces& places, const IsFile& isFile) {
  if (name.empty()) return notFound("file not found");
  if (name.back() == '.' || name.back() == ' ') {
    return notFound("a program's name cannot end in a dot or a space (Windows would open another file)");
  }
  if (namesADirectory(name)) {
    for (const std::string& candidate : candidates(name, places.pathext, true)) {
      if (isFile(candidate)) return candidate;
    }
    return notFound("file not found");
  }
  const std::vector<std::string> names = candidates(name, places.pathext, false);
  for (std::string_view dir : split(places.path)) {
    if (!isAbsolute(dir)) continue;
    for (const std::string& candidate : names) {
      if (std::string full = join(dir, candidate); isFile(full)) return full;
    }
  }
  if (!places.currentDirectory.empty()) {
    for (const std::string& candidate : names) {
      if (isFile(join(places.currentDirectory, candidate))) {
        return notFound("file not found along PATH; the current directory's " + candidate +
                        " runs only when named with its path: .\\" + candidate);
      }
    }
  }
  return notFound("file not found");
}

bool isBatchScript(std::string_view path) {
  const std::string_view extension = extensionOf(path);
  return equalsIgnoringCase(extension, ".cmd") || equalsIgnoringCase(extension, ".bat");
}

std::string cRuntimeCommandLine(std::span<const std::string> argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line.push_back(' ');
    appendForCRuntime(line, arg);
  }
  return line;
}

Result<std::string> cmdCommandLine(std::string_view script, std::span<const std::string> args) {
  if (script.empty() || script.find_first_of("\"%^") != std::string_view::npos ||
      std::any_of(script.begin(), script.end(), isControl) || script.back() == '\\' || script.back() == '.' ||
      script.back() == ' ') {
    return refused(
        "cmd.exe cannot run a script whose path holds \", %, ^ or a control character, or ends in \\, a dot "
        "or "
        "a space" +
        std::string(kUseCmd));
  }
  // /d: no AutoRun command from the registry; /e:ON and /v:OFF: the same parser whatever the
  // registry says, with `!` literal; /s /c: the outer quotes of what follows are removed, nothing
  // else.
  std::string line = "cmd.exe /d /e:ON /v:OFF /s /c \"\"";
  line.append(script);
  line.push_back('"');
  for (const std::string& arg : args) {
    // % is expanded before quotes are seen (and again by a script that expands %1); a line break
    // ends the command; a NUL ends the line.
    const char* what = arg.find('%') != std::string::npos               ? "a %"
                       : arg.find_first_of("\r\n") != std::string::npos ? "a line break"
                       : arg.find('\0') != std::string::npos            ? "a NUL"
                                                                        : nullptr;
    if (what != nullptr) {
      return refused("cmd.exe cannot pass the argument " + text::quote(arg) + " on exactly (it holds " +
                     what + ")" + std::string(kUseCmd));
    }
    line.push_back(' ');
    appendForCmd(line, arg);
  }
  line.push_back('"');
  return line;
}

Result<Launch> planLaunch(std::span<const std::string> argv, const SearchPlaces& places,
                          const IsFile& isFile) {
  if (argv.empty()) return Error("no program to run");
  Result<std::string> program = findProgram(argv[0], places, isFile);
  if (!program) return program.error();
  if (!isBatchScript(*program)) return Launch{*program, cRuntimeCommandLine(argv)};
  Result<std::string> line = cmdCommandLine(*program, argv.subspan(1));
  if (!line) return line.error();
  return Launch{join(places.systemDirectory, "cmd.exe"), *line};
}

}  // namespace bk::sys::windows
