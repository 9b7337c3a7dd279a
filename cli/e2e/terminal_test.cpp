// The program at a terminal. Under wine the terminal becomes the Windows program's console, drawn
// by wine's console host with cursor sequences, which drawnText takes out.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "e2e/harness.h"

namespace bk {
namespace {

using namespace std::chrono_literals;

// The text a console host drew: its moves of the cursor to the right are the blanks it skipped;
// its other cursor, erase and title sequences and carriage returns go.
std::string drawnText(const std::string& screen) {
  static const std::regex kForward("\x1b\\[([0-9]*)C");
  static const std::regex kControl("\x1b\\[[0-9;?]*[A-Za-z]|\x1b\\][^\x07]*\x07|\r");
  std::string text;
  auto from = screen.cbegin();
  for (std::sregex_iterator i(screen.begin(), screen.end(), kForward), end; i != end; ++i) {
    text.append(from, (*i)[0].first);
    text.append((*i)[1].length() == 0 ? 1 : std::stoul((*i)[1].str()), ' ');
    from = (*i)[0].second;
  }
  text.append(from, screen.cend());
  return std::regex_replace(text, kControl, "");
}

class AtATerminal : public e2e::BinaryTest {
 protected:
  void SetUp() override {
    BinaryTest::SetUp();
    devserver::World& w = server.world();
    me = w.addUser("me@example.test", "Me");
    web = w.addPersonalProject("Web App", me);
    dev = w.addEnvironment(web, "development");
    w.Grant(dev, me, me);
    signIn(me);
    env["LANG"] = "C.UTF-8";  // how wine's console host reads the bytes of the terminal
    // Wine's own processes (services, the desktop) start with the first program of a prefix and
    // keep its terminal open after it ends: started here, away from any terminal, they hold none.
    if (e2e::underWine()) run({"version"});
  }

  // Runs the program on a new terminal; once the screen shows `prompt`, types `typed`. Returns
  // the exit status; `screen` holds what was drawn.
  // With `then`, a bash command line runs after the program on the same terminal.
  int runAtConsole(const std::vector<std::string>& args, const std::string& prompt, const std::string& typed,
                   const std::string& then = "") {
    std::vector<std::string> argStrings = e2e::brindlekeepCommand(), envStrings;
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    if (!then.empty()) argStrings.insert(argStrings.begin(), {"/bin/bash", "-c", "\"$@\"; " + then, "bash"});
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (std::string& s : argStrings) argv.push_back(s.data());
    for (std::string& s : envStrings) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    // Wine's console host does its own line editing: it gets the keys raw, as from a terminal
    // emulator. The Linux program reads a line the terminal has put together.
    termios raw{};
    ::cfmakeraw(&raw);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, e2e::underWine() ? &raw : nullptr, nullptr);
    if (pid == 0) {  // only async-signal-safe calls from here on
      if (::chdir(work.c_str()) != 0) ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (pid < 0) {
      ADD_FAILURE() << "forkpty failed";
      return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    bool typedIn = false;
    char buf[4096];
    while (true) {
      if (!typedIn && drawnText(screen).find(prompt) != std::string::npos) {
        typedIn = ::write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
      }
      pollfd p{master, POLLIN, 0};
      if (std::chrono::steady_clock::now() > deadline || ::poll(&p, 1, 1000) < 0) {
        ::kill(pid, SIGKILL);
        ADD_FAILURE() << "the program did not end and was killed; the screen:\n" << drawnText(screen);
        break;
      }
      if (p.revents == 0) continue;
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once nothing holds the terminal any more
      screen.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string screen;
  devserver::UserRef me;
  devserver::ProjectRef web;
  devserver::EnvRef dev;
};

TEST_F(AtATerminal, SetAsksForTheValueOnceTheEnvironmentIsKnownAndShowsNothingTyped) {
  const std::string value = "s3cret \u00e9\u00e8";
  const int code = runAtConsole({"set", "API_KEY", "--project", "web-app", "--env", "development"},
                                "Value for API_KEY (Web App / development):", value + "\r");
  const std::string drawn = drawnText(screen);
  EXPECT_EQ(code, 0) << drawn;
  EXPECT_NE(drawn.find("Value for API_KEY (Web App / development): "), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("Added API_KEY to Web App / development."), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("s3cret"), std::string::npos) << "the value was shown: " << drawn;
  const e2e::Outcome got = run({"get", "API_KEY", "--project", "web-app", "--env", "development"});
  EXPECT_EQ(got.out, value + "\n");

  // A wrong environment is said before anything is typed.
  screen.clear();
  EXPECT_EQ(runAtConsole({"set", "API_KEY", "--project", "web-app", "--env", "nope"}, "Value for", "lost\r"),
            1);
  EXPECT_EQ(drawnText(screen).find("Value for"), std::string::npos) << drawnText(screen);
  EXPECT_NE(drawnText(screen).find("brindlekeep: "), std::string::npos) << drawnText(screen);
}

// A value of several lines pasted at the prompt stores nothing, and its other lines are thrown
// away instead of being left for the shell, which would run them.
TEST_F(AtATerminal, SetRefusesAPasteOfSeveralLines) {
  const int code = runAtConsole({"set", "KEY", "--project", "web-app", "--env", "development"},
                                "Value for KEY", "-----BEGIN KEY-----\rline two\rline three\r",
                                "read -r -t 2 rest; echo \"left for the shell: [$rest]\"");
  const std::string drawn = drawnText(screen);
  EXPECT_EQ(code, 0) << drawn;  // the shell's echo
  // A console host breaks the line at its width.
  std::string unbroken = drawn;
  std::erase(unbroken, '\n');
  EXPECT_NE(
      unbroken.find("brindlekeep: no value was set: what was pasted holds several lines, and only values "
                    "of one line can be typed; pass a value of several lines on standard input (for "
                    "example `brindlekeep set NAME < key.pem`)left for the shell: []"),
      std::string::npos)
      << drawn;
  EXPECT_EQ(run({"get", "KEY", "--project", "web-app", "--env", "development"}).code, 1);
}

// At a terminal the plan is followed by a question naming where the secrets go; only yes writes.
TEST_F(AtATerminal, ImportAsksBeforeWriting) {
  std::ofstream(work + "/.env", std::ios::binary) << "API_KEY=one\n";
  const std::vector<std::string> args = {"import", ".env", "--project", "web-app", "--env", "development"};
  const std::string question = "Write these changes to Web App / development? [y/N]";
  EXPECT_EQ(runAtConsole(args, question, "n\r"), 1);
  // Each line on its own: a Windows console host draws line ends as cursor moves.
  for (const std::string& line :
       {std::string("add API_KEY"), std::string("1 to add, 0 to change, 0 unchanged")}) {
    EXPECT_NE(drawnText(screen).find(line), std::string::npos) << drawnText(screen);
  }
  EXPECT_NE(drawnText(screen).find("brindlekeep: nothing was written"), std::string::npos)
      << drawnText(screen);
  EXPECT_TRUE(server.world().environment(dev).items.empty());

  screen.clear();
  EXPECT_EQ(runAtConsole(args, question, "yes\r"), 0) << drawnText(screen);
  EXPECT_NE(drawnText(screen).find("Imported 1 secret into Web App / development."), std::string::npos)
      << drawnText(screen);
  EXPECT_EQ(server.world().environment(dev).items.size(), 1u);
}

// At a terminal `get` shows a value's control characters as `?`: the terminal would act on them
// (this one sets the clipboard). Piped, the value stays byte for byte (GetPrintsTheExactValue).
TEST_F(AtATerminal, GetShowsNoEscapeSequences) {
  server.world().addItem(dev, "CLIP", "\x1b]52;c;aGk=\x07 ok\nline two");
  const int code = runAtConsole({"get", "CLIP", "--project", "web-app", "--env", "development"}, "", "");
  EXPECT_EQ(code, 0) << drawnText(screen);
  EXPECT_EQ(screen.find("\x1b]52"), std::string::npos) << testing::PrintToString(screen);
  EXPECT_NE(drawnText(screen).find("?]52;c;aGk=? ok\nline two"), std::string::npos) << drawnText(screen);
}

// Text beyond ASCII shows as itself at a console: a Windows console is handed each character
// whole (in UTF-16), never a byte at a time, which it would draw as U+FFFD.
TEST_F(AtATerminal, TextBeyondAsciiShowsWhole) {
  const std::string value = "h\u00e9llo w\u00f6rld \u2192 \u65e5\u672c";
  server.world().addItem(dev, "GREETING", value);
  const std::vector<std::string> where = {"--project", "web-app", "--env", "development"};
  std::vector<std::string> get = {"get", "GREETING"};
  get.insert(get.end(), where.begin(), where.end());
  EXPECT_EQ(runAtConsole(get, "", ""), 0) << drawnText(screen);
  EXPECT_NE(drawnText(screen).find(value), std::string::npos) << drawnText(screen);
  EXPECT_EQ(screen.find("\ufffd"), std::string::npos) << drawnText(screen);

  screen.clear();
  std::vector<std::string> secrets = {"secrets"};
  secrets.insert(secrets.end(), where.begin(), where.end());
  EXPECT_EQ(runAtConsole(secrets, "", ""), 0) << drawnText(screen);
  EXPECT_NE(drawnText(screen).find("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"), std::string::npos)
      << drawnText(screen);
  EXPECT_EQ(screen.find("\ufffd"), std::string::npos) << drawnText(screen);
}

}  // namespace
}  // namespace bk
