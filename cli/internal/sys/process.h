// Child processes: one that takes over the terminal until it ends, with this process as its
// supervisor, and the browser opener, which is left to run on its own.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "sys/handover.h"

namespace bk::sys {

// How `run` leaves when its child never started, as the shells do.
inline constexpr int kProgramNotFound = 127;       // no such program
inline constexpr int kProgramNotExecutable = 126;  // found, but it cannot be executed

// From construction to destruction an interrupt no longer ends this process: the child, which
// shares the terminal, gets it and decides.
//
// On POSIX the child leads a process group of its own, which takes over the terminal's foreground
// when this process had it: the keys typed there (Ctrl-C, Ctrl-\) reach the child alone, once.
// Each of the forwarded signals (SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGINT) that reaches
// this process, alone or with its whole group, is sent on to the child once; one that arrives
// before the child exists is delivered when it starts; one the caller left ignored stays ignored;
// a SIGHUP once the child's terminal has hung up is left to the kernel, which sends the child's
// group its own as the session's leader (the shell) leaves.
// When the child stops (Ctrl-Z), this process stops likewise and hands the terminal back, and when
// it is resumed (`fg`, `bg`), it resumes the child. On Windows, Ctrl-C and Ctrl-Break reach the
// child from the console they share, and this process ignores them while it supervises. The
// earlier handling comes back on destruction.
//
// One at a time per process: signal and console handlers are process-wide.
//
// A supervisor that restarts its child (Restarts::yes) starts each one where stop can reach it
// alone: on Windows in a console process group of its own, where the console's Ctrl-C does not
// reach it, so this process passes a Ctrl-C on to that group as Ctrl-Break. Nothing differs on
// POSIX, where every child leads a group of its own.
enum class Restarts { no, yes };
class SupervisedChild {
 public:
  explicit SupervisedChild(Restarts restarts = Restarts::no);
  ~SupervisedChild();
  SupervisedChild(const SupervisedChild&) = delete;
  SupervisedChild& operator=(const SupervisedChild&) = delete;

  // Runs argv[0] (looked up along this process's PATH when it names no directory; on Windows as
  // windows_launch.h says, scripts through cmd.exe) with the
  // arguments argv[1..] and exactly `environment` ("NAME=value" entries) as its environment. The
  // child shares this process's standard streams, terminal and (on POSIX) session, with default
  // signal dispositions (but for those the caller left ignored) and an empty signal mask. Fails when it
  // cannot be started, with the exit code kProgramNotFound or kProgramNotExecutable attached.
  Status start(std::span<const std::string> argv, std::span<const std::string> environment);

  // Waits for the started child and returns its status as a shell reports it: its exit code, or
  // 128 + N when signal N ended it. As process 1 (a container's first process) this also reaps
  // every orphan the kernel hands over meanwhile. Fails when waiting fails.
  Result<int> wait();

  // Waits as wait() does, but at most `limit`: nullopt while the child still runs.
  Result<std::optional<int>> waitFor(std::chrono::milliseconds limit);

  // Stops the started child before another start: SIGTERM to it (on Windows, Ctrl-Break to its
  // process group), then, when it has not ended after `grace`, SIGKILL (termination). Returns the
  // status it ended with. A forwarded signal that arrives from the end of the wait until the next
  // start is delivered to the next child as it starts.
  Result<int> stop(std::chrono::milliseconds grace);

  struct State;

 private:
  void followStop(int signal);  // POSIX: the child stopped by `signal`
  // POSIX: waits until the child has ended (true; left unreaped) or `until` has passed (false).
  Result<bool> awaitEnd(std::optional<std::chrono::steady_clock::time_point> until);
  // POSIX: reaps the ended child; `stopped` when this process ended it, for a restart.
  Result<int> collect(bool stopped);

  std::unique_ptr<State> state_;
  std::string program_;
};

// Notes which signals the caller left ignored (nohup's SIGHUP; SIGINT and SIGQUIT for a script's
// background job): a SupervisedChild neither forwards them nor resets them, so its child inherits
// them ignored. Called once by setUpProcess, before any other thread starts; nothing on Windows.
void rememberIgnoredSignals();

// As process 1 (a container's first process), where the kernel drops a signal left to its default
// action, SIGTERM and SIGINT end this process from here on, until a SupervisedChild takes them over:
// a container stopped while `run` still fetches stops at once. Nothing elsewhere or on Windows.
void endOnTerminationAsProcessOne();

// The interrupt (SIGINT or SIGQUIT) that ended the last child a SupervisedChild waited for, or 0:
// also 0 as process 1 and on Windows. A program that leaves with that child's status ends by the
// same signal through endBySignal, so that a shell running it in a loop stops as it would for the
// child itself, instead of taking a status of 130 as handled.
int interruptThatEndedTheChild();

// Ends this process by `signal`, its default action restored.
[[noreturn]] void endBySignal(int signal);

// Has a fresh start of this program supervise `argv`, run with `environment`, as SupervisedChild
// does: this process's image is replaced (the same process, so whoever waits for it or signals it
// still reaches the supervisor), and only the arguments and entries are handed over, through an
// in-memory file. Nothing else this process read, decrypted or was sent stays in the memory of the
// process that waits out the child. `ownEnvironment` is the fresh start's environment. Returns
// only when the hand-over could not be made (always on Windows); the caller then supervises.
Status handOverSupervision(std::span<const std::string> argv, std::span<const std::string> environment,
                           std::span<const std::string> ownEnvironment);

// In the fresh start handOverSupervision made: what was handed over. Nothing for any other start;
// an error when the hand-over's variable is set by anyone else. Called first thing in main.
std::optional<Result<Handover>> takeHandover();

// Starts the platform's URL opener on `link` ($BROWSER, else xdg-open on POSIX; rundll32's
// url.dll,FileProtocolHandler on Windows) with `environment`, its standard streams going nowhere,
// and does not wait for it. Fails with "could not start the browser".
Status openInBrowser(std::string_view link, std::span<const std::string> environment);

}  // namespace bk::sys
