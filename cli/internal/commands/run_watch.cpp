/*
 * Keeps a child running, polls for changed secrets and restarts the child when its environment
 * would differ. runWatching waits on the child one interval at a time, and each interval it
 * outlives leads to Watcher::check. That lists the sealed items and decrypts them only when their
 * stamps differ from the last successful check. changeSummary then compares the new environment
 * with the one the child has, and only a difference there causes a restart. A failed check is
 * sorted by faultOf and leaves the child running. The caller's opened environment is shared, and
 * is updated in place when its key has to be opened again.
 */
#include "commands/run_watch.h"

#include <map>
#include <string_view>
#include <tuple>

#include "api/client.h"
#include "cmdline/duration.h"
#include "commands/child_env.h"
#include "errors/exit_error.h"
#include "session/secrets.h"
#include "sys/environment.h"
#include "sys/process.h"
#include "text/sanitize.h"
#include "vault/secret_bytes.h"

namespace bk::commands {
namespace {

using Entries = std::vector<std::string>;

// clear() alone could leave the values readable in memory, so each entry is wiped first.
void forget(Entries& entries) {
  for (std::string& e : entries) vault::wipe(e);
  entries.clear();
}

void forget(std::vector<session::Secret>& secrets) {
  for (session::Secret& s : secrets) {
    vault::wipe(s.Value);
    vault::wipe(s.Note);
  }
  secrets.clear();
}

// An absent flag and one with an empty value both give the fallback. A parse error gets the flag
// in front, as in "--watch-grace: ...".
Result<std::chrono::milliseconds> durationFlag(const cmdline::Args& args, std::string_view name,
                                               std::chrono::milliseconds fallback) {
  const std::string given = cmdline::flagValue(args, name);
  if (given.empty()) return fallback;
  Result<std::chrono::milliseconds> read = cmdline::parseDuration(given);
  if (!read) return Error::wrap("--" + std::string(name) + ": ", std::move(read).error());
  return *read;
}

// "NAME" -> "value" of each entry; Windows' per-drive entries ("=C:=C:\dir") keep their "=C:".
std::map<std::string_view, std::string_view> byName(std::span<const std::string> entries) {
  // Keys and values are views into `entries`, which must outlive the map. When a name occurs
  // twice, the later entry wins.
  std::map<std::string_view, std::string_view> out;
  for (const std::string& e : entries) {
    // Starting at 1 steps over a leading "=": "=C:=C:\dir" splits at index 3 into "=C:" and
    // "C:\dir". "A=x=y" still splits at its first "=", into "A" and "x=y".
    const size_t eq = e.find('=', 1);
    const std::string_view entry(e);
    if (eq == std::string::npos) {
      out[entry] = {};
    } else {
      out[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  return out;
}

bool sameValue(std::string_view a, std::string_view b) {
  return vault::constantTimeEqual({reinterpret_cast<const uint8_t*>(a.data()), a.size()},
                                  {reinterpret_cast<const uint8_t*>(b.data()), b.size()});
}

// What of an item a check compares: the same stamps in the same order mean nothing changed.
using Stamp = std::tuple<std::string, int64_t, int64_t, int64_t>;
// A mere reordering counts as a change here and costs a full decrypt, but changeSummary then finds
// nothing and the child is left alone.
std::vector<Stamp> stampsOf(const std::vector<session::Item>& items) {
  std::vector<Stamp> stamps;
  stamps.reserve(items.size());
  for (const session::Item& i : items) stamps.emplace_back(i.ID, i.KeyVersion, i.DataKeyVersion, i.Revision);
  return stamps;
}

// Remembers the stamps of the last check that succeeded. A failed check leaves them as they were,
// so the next one tries the same listing again instead of taking it for unchanged. It holds
// references, so the session, the environment and the arguments must outlive it.
class Watcher {
 public:
  Watcher(session::Session& session, session::OpenedEnvironment& opened, const cmdline::Args& args)
      : session_(session), opened_(opened), args_(args) {}

  // The child's environment as it would be made now; nullopt when the listing is what the last
  // check saw. Never a partial one: an item that does not decrypt, even with the key opened
  // again, fails the check.
  Result<std::optional<Entries>> check() {
    // The watch lasts as long as the child, so the client's time limit is started afresh for each
    // check.
    session_.Client->restartTimeLimit();
    Result<std::vector<session::Item>> items = session::sealedItems(session_, opened_.env);
    if (!items) return std::move(items).error();
    std::vector<Stamp> stamps = stampsOf(*items);
    if (checked_ && stamps == seen_) return std::optional<Entries>();
    std::vector<std::string> unreadable;
    std::vector<session::Secret> secrets =
        session::openItems(std::move(*items), opened_.env, opened_.key, unreadable);
    if (!unreadable.empty()) {
      // Perhaps the environment's key was rotated: open it again and read everything with it.
      forget(secrets);
      unreadable.clear();
      Result<session::OpenedEnvironment> again = session::open(session_, args_);
      if (!again) return std::move(again).error();
      opened_.env = again->env;
      opened_.key = std::move(again->key);
      // Listed again because the first items were moved into openItems; the stamps kept must
      // describe the items that were really decrypted.
      Result<std::vector<session::Item>> reread = session::sealedItems(session_, opened_.env);
      if (!reread) return std::move(reread).error();
      stamps = stampsOf(*reread);
      secrets = session::openItems(std::move(*reread), opened_.env, opened_.key, unreadable);
      if (!unreadable.empty()) {
        forget(secrets);
        return Error(std::to_string(unreadable.size()) + " of the secrets can't be decrypted");
      }
    }
    // Made the way runCommand makes the first environment, with the same flag: a difference in the
    // recipe would look like a change and restart the child.
    Entries inherited = sys::environmentEntries();
    ChildEnvironment child =
        childEnv(inherited, secrets, dangerousNamesWhen(cmdline::flagOn(args_, "allow-dangerous")));
    forget(inherited);
    forget(secrets);
    seen_ = std::move(stamps);
    checked_ = true;
    return std::optional<Entries>(std::move(child.entries));
  }

 private:
  session::Session& session_;
  session::OpenedEnvironment& opened_;
  const cmdline::Args& args_;
  std::vector<Stamp> seen_;
  bool checked_ = false;  // the first check opens what it lists, to have something to compare
};

// The outcome of the latest check, kept so that a message appears only when it changes: failing,
// failing, lost, working prints three lines, not four.
enum class Checks { working, failing, lost };

}  // namespace

Result<std::optional<WatchSettings>> watchSettings(const cmdline::Args& args, std::string_view testMinimum) {
  const bool watching = cmdline::flagOn(args, "watch");
  for (const char* name : {"watch-interval", "watch-grace"}) {
    if (!watching && !cmdline::flagValue(args, name).empty()) {
      return Error("--" + std::string(name) + " needs --watch");
    }
  }
  if (!watching) return std::optional<WatchSettings>();
  WatchSettings settings;
  Result<std::chrono::milliseconds> interval = durationFlag(args, "watch-interval", kDefaultWatchInterval);
  if (!interval) return std::move(interval).error();
  Result<std::chrono::milliseconds> grace = durationFlag(args, "watch-grace", kDefaultWatchGrace);
  if (!grace) return std::move(grace).error();
  std::chrono::milliseconds shortest = kShortestWatchInterval;
  // A test minimum that is empty or does not parse leaves the 5 seconds in force, while "100ms"
  // lets an interval of 200ms pass.
  if (Result<std::chrono::milliseconds> lowered = cmdline::parseDuration(testMinimum);
      !testMinimum.empty() && lowered) {
    shortest = *lowered;
  }
  if (*interval < shortest) return Error("--watch-interval must be at least 5s");
  settings.interval = *interval;
  settings.grace = *grace;
  return std::optional<WatchSettings>(settings);
}

// An error that carries no api::Error, such as a failed decryption, counts as unavailable, and so
// does any status other than these three.
CheckFault faultOf(const Error& error) {
  const api::Error* answer = error.as<api::Error>();
  const bool refused =
      answer != nullptr && (answer->Status == 401 || answer->Status == 403 || answer->Status == 404);
  return refused ? CheckFault::accessLost : CheckFault::unavailable;
}

std::string changeSummary(std::span<const std::string> before, std::span<const std::string> after) {
  const auto was = byName(before);
  const auto is = byName(after);
  std::string added, changed, removed;
  const auto note = [](std::string& list, std::string_view verb, std::string_view name) {
    list += std::string(list.empty() ? "" : ", ") + std::string(verb) + " " + text::sanitize(name);
  };
  // The maps are ordered by name, so each list comes out sorted. Going from A=1, B=1 to A=2, C=1
  // gives "added C, changed A, removed B".
  for (const auto& [name, value] : is) {
    const auto old = was.find(name);
    if (old == was.end()) {
      note(added, "added", name);
    } else if (!sameValue(old->second, value)) {
      note(changed, "changed", name);
    }
  }
  for (const auto& [name, value] : was) {
    if (!is.contains(name)) note(removed, "removed", name);
  }
  std::string summary;
  for (const std::string* part : {&added, &changed, &removed}) {
    if (part->empty()) continue;
    summary += (summary.empty() ? "" : ", ") + *part;
  }
  return summary;
}

Status runWatching(session::Session& session, session::OpenedEnvironment& opened, const cmdline::Args& args,
                   const WatchSettings& watch, Entries entries, std::ostream& err) {
  const std::string program = text::sanitize(args.rest.front());
  sys::SupervisedChild child(sys::Restarts::yes);
  if (Status started = child.start(args.rest, entries); !started) {
    forget(entries);
    return started.error();
  }
  Watcher watcher(session, opened, args);
  Checks checks = Checks::working;
  while (true) {
    // Serves both as the pause between checks and as the wait for the child. A failed result means
    // that waiting failed, an empty optional that the child still runs, and a number is its
    // status; only a running child leads to a check.
    Result<std::optional<int>> ended = child.waitFor(watch.interval);
    if (ended && !*ended) {
      Result<std::optional<Entries>> fresh = watcher.check();
      if (!fresh) {
        const Checks now = faultOf(fresh.error()) == CheckFault::accessLost ? Checks::lost : Checks::failing;
        if (now != checks) {
          const std::string why = text::sanitize(fresh.error().message());
          err << (now == Checks::lost ? "brindlekeep: lost access to the secrets: " + why + "; " + program +
                                            " keeps running with the ones it has\n"
                                      : "brindlekeep: can't check the secrets for changes: " + why + "; " +
                                            program + " keeps running\n");
          err.flush();
        }
        checks = now;
        continue;
      }
      if (checks != Checks::working) {
        err << "brindlekeep: checking the secrets for changes again\n";
        err.flush();
        checks = Checks::working;
      }
      if (!*fresh) continue;
      Entries next = std::move(**fresh);
      const std::string changes = changeSummary(entries, next);
      if (changes.empty()) {  // only names the child never gets
        forget(next);
        continue;
      }
      // A child that ended on its own while this checked leaves with its status, not a restart.
      ended = child.waitFor(std::chrono::milliseconds(0));
      if (ended && !*ended) {
        err << "brindlekeep: secrets changed (" << changes << "); restarting " << program << "\n";
        err.flush();
        Result<int> stopped = child.stop(watch.grace);
        forget(entries);
        // The baseline moves on only with a restart, so it keeps matching what the child was
        // given.
        entries = std::move(next);
        if (!stopped) return std::move(stopped).error();
        if (Status started = child.start(args.rest, entries); !started) {
          forget(entries);
          return started.error();
        }
        continue;
      }
      // The child ended, or waiting for it failed, during the check: the new environment goes
      // unused and the outcome is returned below.
      forget(next);
    }
    forget(entries);
    if (!ended) return std::move(ended).error();
    if (**ended != 0) return makeExitError(**ended);
    return ok();
  }
}

}  // namespace bk::commands
