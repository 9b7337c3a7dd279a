#include "commands/write_value.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace bk::commands {
namespace {

TEST(ReadValue, TrimsOneLineEnd) {
  const struct {
    std::string_view input, value;
  } cases[] = {
      {"word\n", "word"},
      {"word\r\n", "word"},
      {"word\n\n", "word\n"},
      {"word\r", "word"},
      {"", ""},
      {"\n", ""},
      {"\r\n", ""},
      {"word\n\r", "word\n"},
      {"word\r\r\n", "word\r"},
      {"  spaced  ", "  spaced  "},
      {"a\nb\n", "a\nb"},
  };
  for (const auto& c : cases) {
    std::istringstream in{std::string(c.input)};
    Result<std::string> v = readValue(in);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(*v, c.value) << c.input;
  }
}

TEST(ReadValue, NoSizeLimit) {
  const std::string big(3 << 20, 'x');
  std::istringstream in(big + "\n");
  Result<std::string> v = readValue(in);
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(*v == big);
}

TEST(StorableText, OnlyValidUTF8) {
  EXPECT_TRUE(storableText(""));
  EXPECT_TRUE(storableText("caf\xc3\xa9 \xf0\x9f\x94\x91 \t\n"));
  EXPECT_TRUE(storableText(std::string("a\0b", 3)));
  EXPECT_FALSE(storableText("\xff"));
  EXPECT_FALSE(storableText("caf\xc3"));       // truncated
  EXPECT_FALSE(storableText("\xc0\xaf"));      // overlong
  EXPECT_FALSE(storableText("\xed\xa0\x80"));  // surrogate
}

// Everything `fd` gives until the text ends with `until`, or until it closes when `until` is empty.
// A test that hangs is a failure too: give up after ten quiet seconds.
std::string readUntil(int fd, std::string_view until, std::string& seen) {
  while (until.empty() || !seen.ends_with(until)) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child's side of the terminal is closed
    seen.append(buf, static_cast<size_t>(n));
  }
  return seen;
}

// `set NAME` with the value typed at a terminal: a prompt on standard error, no echo of what is
// typed, and the terminal's echo back however the typing ends, a signal included. Piped input is
// read as before, without a prompt.
TEST(ValueFromInput, TypedAtATerminalWithoutEchoAndTheTerminalRestored) {
  const std::string prompt = "Value for API_KEY: ";
  const struct {
    std::string name;
    bool terminal;  // standard input is the terminal, else a pipe
    std::string typed;
    int signal;          // sent by kill after typing, 0 for none
    std::string result;  // what the child read, or how it ended
    std::string screen;  // everything the terminal showed
  } cases[] = {
      {"a line", true, "s3cret\r", 0, "value [s3cret]", prompt + "\r\n"},
      {"only the line end goes", true, " two words\t\n", 0, "value [ two words\t]", prompt + "\r\n"},
      {"an empty line is an empty value", true, "\n", 0, "value []", prompt + "\r\n"},
      {"Ctrl-D before Enter", true, "half\x04\x04", 0,
       "error [no value was set: type it and press Enter, or pass it on standard input]", prompt + "\r\n"},
      {"Ctrl-C", true, "hal\x03", 0, "killed by 2", prompt},
      // Nothing typed before a kill: the terminal hands typed bytes to its line discipline later,
      // so they could be echoed after the handler has already given the echo back.
      {"terminated", true, "", SIGTERM, "killed by 15", prompt},
      {"hung up", true, "", SIGHUP, "killed by 1", prompt},
      {"piped", false, "a\nb\n", 0, "value [a\nb]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int report[2], piped[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(piped), 0);
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(report[0]);
      ::close(piped[1]);
      if (!c.terminal) ::dup2(piped[0], STDIN_FILENO);
      Result<std::string> v = valueFromInput("API_KEY", std::cin, std::cerr);
      const std::string line = (v ? "value [" + *v : "error [" + v.error().message()) + "]";
      (void)!::write(report[1], line.data(), line.size());
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(piped[0]);

    std::string screen;
    if (c.terminal) {
      readUntil(terminal, prompt, screen);
      if (screen != prompt) ::kill(pid, SIGKILL);  // no prompt: don't wait for it to read to the end
      ASSERT_EQ(::write(terminal, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
      if (c.signal != 0) ::kill(pid, c.signal);  // the prompt came after the handlers went in
    } else {
      ASSERT_EQ(::write(piped[1], c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
    }
    ::close(piped[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    readUntil(terminal, "", screen);
    std::string result;
    readUntil(report[0], "", result);
    ::close(report[0]);
    if (WIFSIGNALED(status)) result = "killed by " + std::to_string(WTERMSIG(status));

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(screen, c.screen);
    const int reopened = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(reopened, 0);
    struct termios settings;
    ASSERT_EQ(::tcgetattr(reopened, &settings), 0);
    EXPECT_NE(settings.c_lflag & ECHO, 0u) << "the terminal was left without echo";
    ::close(reopened);
    ::close(terminal);
  }
}

}  // namespace
}  // namespace bk::commands
