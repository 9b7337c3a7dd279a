// `run -- COMMAND [ARGS...]`: starts a program with the secrets in its environment and leaves
// with its exit status.
#include <cstdio>
#include <iostream>

#include "commands/child_env.h"
#include "commands/commands.h"
#include "commands/notices.h"
#include "commands/run_watch.h"
#include "errors/exit_error.h"
#include "offline/fallback.h"
#include "session/open_environment.h"
#include "session/secrets.h"
#include "session/unreadable.h"
#include "sys/environment.h"
#include "sys/process.h"
#include "sys/shell_text.h"
#include "text/sanitize.h"
#include "vault/secret_bytes.h"

namespace bk::commands {
namespace {

void forget(std::vector<session::Secret>& secrets) {
  for (session::Secret& s : secrets) {
    vault::wipe(s.Value);
    vault::wipe(s.Note);
  }
  secrets.clear();
}

void forget(std::vector<std::string>& entries) {
  for (std::string& e : entries) vault::wipe(e);
  entries.clear();
}

// A program that was not found but is a command built into the platform's shell (cmd's `echo`,
// `set`) is said so, with the command line that runs it through the shell.
Error withShellBuiltinHint(Error notStarted, std::span<const std::string> argv) {
  const ExitError* exit = notStarted.as<ExitError>();
  if (exit == nullptr || exit->code != sys::kProgramNotFound || !sys::isShellBuiltin(argv[0])) {
    return notStarted;
  }
  std::string line;
  for (const std::string& word : argv) line += (line.empty() ? "" : " ") + sys::shellWord(word);
  return withExitCode(
      Error(notStarted.message() + ": " + text::sanitize(argv[0]) +
            " is a command of cmd, not a program: run it through cmd, as in brindlekeep run -- "
            "cmd /c \"" +
            text::sanitize(line) + "\""),
      sys::kProgramNotFound);
}

}  // namespace

Status runCommand(session::Session& session, const cmdline::Args& args, std::ostream& err) {
  if (args.rest.empty()) {
    return Error("usage: brindlekeep run [--project P --env E] [--allow-dangerous] -- COMMAND [ARGS...]");
  }
  Result<std::optional<WatchSettings>> watch =
      watchSettings(args, sys::environmentValue(kWatchTestMinimumVariable));
  if (!watch) return std::move(watch).error();
  sys::endOnTerminationAsProcessOne();  // a stopped container must not wait out the fetch
  Result<offline::Fetched> fetched = offline::fetch(session, args, session::Sealed::kDropped);
  if (!fetched) return std::move(fetched).error();
  auto& [o, secrets] = *fetched;
  std::ostream& notices = noticesTo(args, err);
  session::announce(o, notices);
  session::sayWarnings(session, err);  // now, before the child's output, and not again afterwards

  std::vector<std::string> inherited = sys::environmentEntries();  // the credential variables among them
  ChildEnvironment child =
      childEnv(inherited, secrets, dangerousNamesWhen(cmdline::flagOn(args, "allow-dangerous")));
  forget(inherited);
  for (const std::string& line : child.skipped) err << "brindlekeep: " << line << "\n";
  notices << "brindlekeep: unsealed " << secrets.size() - child.skipped.size() << " variables from "
          << text::sanitize(o.project.Name) << " / " << text::sanitize(o.env.Name) << " on this machine\n";
  forget(secrets);
  if (*watch) {
    // Checking needs the session and the key for as long as the child runs.
    err.flush();
    std::cout.flush();
    std::fflush(nullptr);
    return runWatching(session, o, args, **watch, std::move(child.entries), err);
  }
  o.key = {};
  // Done with the server and the keys: nothing of them stays in this process while the child
  // runs, and closing the connection keeps its socket out of the child.
  session.forgetSecrets();

  // The child writes to the same descriptors: nothing of ours may follow its output.
  err.flush();
  std::cout.flush();
  std::fflush(nullptr);

  // The process that waits out the child should hold nothing of the token, the keys or the
  // documents the server sent: a fresh start of this program takes over with the child's entries
  // alone. Where that cannot be, this process supervises.
  std::vector<std::string> own = sys::environmentEntries();
  ChildEnvironment supervisor = childEnv(own, {}, DangerousNames::allow);  // less the credentials
  forget(own);
  (void)sys::handOverSupervision(args.rest, child.entries, supervisor.entries);
  return superviseChild(args.rest, child.entries);
}

Status superviseChild(std::span<const std::string> argv, std::vector<std::string>& environment) {
  sys::SupervisedChild running;
  const Status started = running.start(argv, environment);
  forget(environment);
  if (!started) return withShellBuiltinHint(started.error(), argv);
  Result<int> status = running.wait();
  if (!status) return std::move(status).error();
  if (*status != 0) return makeExitError(*status);
  return ok();
}

}  // namespace bk::commands
