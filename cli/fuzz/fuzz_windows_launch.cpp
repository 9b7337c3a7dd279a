// The Windows program lookup and command lines (sys/windows_launch.h) over any PATH, PATHEXT and
// arguments (one a line): a script's line for cmd.exe never leaves one of its special characters
// outside quotes nor holds what it would expand, and a program's line splits back into exactly
// the arguments under the C runtime's rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "sys/windows_launch.h"

namespace {

// The C runtime's splitting of a command line, after the program's name.
std::vector<std::string> split(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return out;
    std::string arg;
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg.push_back('"');
        } else {
          quoted = !quoted;
        }
      } else {
        arg.append(backslashes, '\\');
        if (i == line.size() || (!quoted && (line[i] == ' ' || line[i] == '\t'))) break;
        arg.push_back(line[i]);
      }
    }
    out.push_back(arg);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t end = input.find('\n', start);
    fields.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (fields.size() < 3) return 0;
  const bk::sys::windows::SearchPlaces places{fields[0], fields[1], "C:\\here", "C:\\Windows\\System32"};
  // Every other name exists: the lookup then finds scripts and programs alike.
  const auto isFile = [](const std::string& path) { return path.size() % 2 == 0; };
  const std::vector<std::string> argv(fields.begin() + 2, fields.end());
  const bk::Result<bk::sys::windows::Launch> launch = bk::sys::windows::planLaunch(argv, places, isFile);
  if (!launch) return 0;
  const std::string& line = launch->commandLine;
  const bk::Result<std::string> program = bk::sys::windows::findProgram(argv[0], places, isFile);
  bk::fuzz::check(program.ok(), "a launch without its program");
  if (bk::sys::windows::isBatchScript(*program)) {
    {
      constexpr std::string_view kStart = "cmd.exe /d /e:ON /v:OFF /s /c \"";
      bk::fuzz::check(line.starts_with(kStart) && line.ends_with('"'), "cmd.exe's line is not /s /c \"...\"");
      bk::fuzz::check(line.find_first_of(std::string_view("%\r\n\0", 4)) == std::string::npos,
                      "cmd.exe's line holds %, CR, LF or NUL");
      const std::string_view inner =
          std::string_view(line).substr(kStart.size(), line.size() - kStart.size() - 1);
      bool quoted = false;
      for (const char c : inner) {
        if (c == '"') quoted = !quoted;
        bk::fuzz::check(quoted || std::string_view("&|<>^()!").find(c) == std::string_view::npos,
                        "a special character of cmd.exe outside quotes");
      }
      bk::fuzz::check(!quoted, "cmd.exe's line ends inside quotes");
    }
    return 0;
  }
  // The name is read by rules of its own; the arguments after it come back exactly.
  const std::string name = bk::sys::windows::cRuntimeCommandLine(std::vector<std::string>{argv[0]});
  bk::fuzz::check(line.starts_with(name), "the line does not start with the program's name");
  const std::vector<std::string> back = split(std::string_view(line).substr(name.size()));
  bk::fuzz::check(back == std::vector<std::string>(argv.begin() + 1, argv.end()),
                  "the arguments do not come back from the line");
  return 0;
}
