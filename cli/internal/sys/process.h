// Child processes: one that takes over the terminal until it ends, with this process as its
// supervisor, and the browser opener, which is left to run on its own.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "errors/errors.h"

namespace bk::sys {

// How `run` leaves when its child never started, as the shells do.
inline constexpr int kProgramNotFound = 127;       // no such program
inline constexpr int kProgramNotExecutable = 126;  // found, but it cannot be executed

// From construction to destruction an interrupt no longer ends this process: the child, which
// shares the terminal, gets it and decides.
//
// On POSIX, each of the forwarded signals (SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGINT) that
// another process sends here is sent on to the child once. One the kernel sent, which a terminal
// sends to its whole foreground process group (Ctrl-C, Ctrl-\), is not sent again, since the
// child, in the same group, has it already; one that arrives before the child exists is delivered
// when it starts. Job-control signals keep their defaults, so Ctrl-Z stops both processes and
// `fg` resumes both. On Windows, Ctrl-C and Ctrl-Break reach the child from the console they
// share, and this process ignores them while it supervises. The earlier handling comes back on
// destruction.
//
// One at a time per process: signal and console handlers are process-wide.
class SupervisedChild {
 public:
  SupervisedChild();
  ~SupervisedChild();
  SupervisedChild(const SupervisedChild&) = delete;
  SupervisedChild& operator=(const SupervisedChild&) = delete;

  // Runs argv[0] (looked up along this process's PATH when it names no directory) with the
  // arguments argv[1..] and exactly `environment` ("NAME=value" entries) as its environment. The
  // child shares this process's standard streams and terminal, and on POSIX its process group and
  // session, with default signal dispositions and an empty signal mask. Fails when it cannot be
  // started, with the exit code kProgramNotFound or kProgramNotExecutable attached.
  Status start(std::span<const std::string> argv, std::span<const std::string> environment);

  // Waits for the started child and returns its status as a shell reports it: its exit code, or
  // 128 + N when signal N ended it. As process 1 (a container's first process) this also reaps
  // every orphan the kernel hands over meanwhile. Fails when waiting fails.
  Result<int> wait();

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::string program_;
};

// The interrupt (SIGINT or SIGQUIT) that ended the last child a SupervisedChild waited for, or 0:
// also 0 as process 1 and on Windows. A program that leaves with that child's status ends by the
// same signal through endBySignal, so that a shell running it in a loop stops as it would for the
// child itself, instead of taking a status of 130 as handled.
int interruptThatEndedTheChild();

// Ends this process by `signal`, its default action restored.
[[noreturn]] void endBySignal(int signal);

// Starts the platform's URL opener on `link` ($BROWSER, else xdg-open on POSIX; rundll32's
// url.dll,FileProtocolHandler on Windows) with `environment`, its standard streams going nowhere,
// and does not wait for it. Fails with "could not start the browser".
Status openInBrowser(std::string_view link, std::span<const std::string> environment);

}  // namespace bk::sys
