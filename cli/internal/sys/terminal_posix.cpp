#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "sys/errno_error.h"
#include "sys/terminal.h"

namespace bk::sys {
namespace {

constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Shared with the signal handler, so plain globals: set before the handlers go in, cleared after
// they are gone.
volatile sig_atomic_t terminalFd = -1;
struct termios savedSettings;
std::array<struct sigaction, kSignals.size()> previous;
std::array<bool, kSignals.size()> installed;

extern "C" void restoreAndResend(int signal) {
  const int savedErrno = errno;
  if (terminalFd >= 0) (void)::tcsetattr(terminalFd, TCSANOW, &savedSettings);
  for (size_t i = 0; i < kSignals.size(); ++i) {
    // Blocked while this handler runs: delivered again, under the earlier action, once it returns.
    if (kSignals[i] == signal) (void)::sigaction(signal, &previous[i], nullptr);
  }
  (void)::raise(signal);
  errno = savedErrno;
}

void removeHandlers() {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    if (installed[i]) (void)::sigaction(kSignals[i], &previous[i], nullptr);
    installed[i] = false;
  }
}

}  // namespace

Result<std::unique_ptr<EchoOff>> EchoOff::on() {
  const int fd = STDIN_FILENO;
  struct termios settings;
  if (::tcgetattr(fd, &settings) != 0)
    return Error("could not read the terminal's settings: " + errnoText(errno));
  savedSettings = settings;
  terminalFd = fd;

  struct sigaction action = {};
  action.sa_handler = restoreAndResend;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kSignals.size(); ++i) {
    installed[i] = false;
    if (::sigaction(kSignals[i], nullptr, &previous[i]) != 0) continue;
    if (previous[i].sa_handler == SIG_IGN && (previous[i].sa_flags & SA_SIGINFO) == 0) continue;  // nohup
    installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }

  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    const int err = errno;
    removeHandlers();
    terminalFd = -1;
    return Error("could not turn off the terminal's echo: " + errnoText(err));
  }
  return std::unique_ptr<EchoOff>(new EchoOff());
}

EchoOff::~EchoOff() {
  (void)::tcsetattr(terminalFd, TCSANOW, &savedSettings);
  removeHandlers();
  terminalFd = -1;
}

namespace {

int descriptorOf(StandardStream stream) {
  return stream == StandardStream::kInput    ? STDIN_FILENO
         : stream == StandardStream::kOutput ? STDOUT_FILENO
                                             : STDERR_FILENO;
}

}  // namespace

bool isTerminal(StandardStream stream) { return ::isatty(descriptorOf(stream)) == 1; }

std::optional<size_t> terminalColumns(StandardStream stream) {
  struct winsize size = {};
  if (::ioctl(descriptorOf(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

Result<std::optional<std::string>> readTerminalLine() {
  // Straight from the descriptor, one byte at a time: nothing past the line may be consumed.
  std::string line;
  while (true) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error("could not read the value from the terminal: " + errnoText(errno));
    if (n == 0) return std::optional<std::string>();
    if (c == '\n') break;
    line.push_back(c);
  }
  if (line.ends_with('\r')) line.pop_back();
  return std::optional<std::string>(std::move(line));
}

bool discardPendingLines() {
  // A paste arrives at once; a short wait still catches the rest of one the terminal sent in parts.
  pollfd p{STDIN_FILENO, POLLIN, 0};
  const bool pending = ::poll(&p, 1, 20) > 0 && (p.revents & POLLIN) != 0;
  if (pending) ::tcflush(STDIN_FILENO, TCIFLUSH);
  return pending;
}

}  // namespace bk::sys
