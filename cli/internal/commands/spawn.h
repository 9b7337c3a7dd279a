// Starting a child process that takes over the terminal until it ends, with this process as its
// supervisor: the signals a supervisor sends are passed on, and the child's end is ours.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <span>
#include <string>

#include "errors/errors.h"

namespace bk::commands {

// How `run` leaves when its child never started, as the shells do.
inline constexpr int kNotFound = 127;       // no such program
inline constexpr int kNotExecutable = 126;  // found, but it cannot be executed

// The signals passed on to the child.
inline constexpr std::array<int, 6> kForwardedSignals = {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGINT};

// From construction to destruction the forwarded signals no longer end this process: each one
// another process sends here (kill, sigqueue) is sent on to the child once. One the kernel sent,
// which a terminal sends to its whole foreground process group (Ctrl-C, Ctrl-\), is not sent
// again, since the child, in the same group, has it already; one that arrives before the child
// exists is delivered when it starts. Job-control signals keep their defaults, so Ctrl-Z stops
// both processes and `fg` resumes both. The earlier dispositions come back on destruction.
//
// One at a time per process: the signal handlers are process-wide.
class SupervisedChild {
 public:
  SupervisedChild();
  ~SupervisedChild();
  SupervisedChild(const SupervisedChild&) = delete;
  SupervisedChild& operator=(const SupervisedChild&) = delete;

  // Runs argv[0] (looked up along this process's PATH when it holds no "/") with the arguments
  // argv[1..] and exactly `environment` as its environment block. The child shares this
  // process's standard streams, process group and session, and starts with default signal
  // dispositions and an empty signal mask. Fails when it cannot be started, with the exit code
  // kNotFound or kNotExecutable attached.
  Status start(std::span<const std::string> argv, std::span<const std::string> environment);

  // Waits for the started child and returns its status as a shell reports it: its exit code, or
  // 128 + N when signal N ended it. As process 1 (a container's first process) this also reaps
  // every orphan the kernel hands over meanwhile. Fails when waiting fails.
  Result<int> wait();

 private:
  std::array<struct sigaction, kForwardedSignals.size()> previous_{};
  std::array<bool, kForwardedSignals.size()> installed_{};
  std::string program_;
  pid_t pid_ = 0;
};

}  // namespace bk::commands
