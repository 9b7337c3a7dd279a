// `run --watch`: the child is started again, with its new environment, whenever the secrets it
// would get change.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "session/open_environment.h"
#include "session/session.h"

namespace bk::commands {

inline constexpr std::chrono::seconds kDefaultWatchInterval{60};
inline constexpr std::chrono::seconds kShortestWatchInterval{5};
inline constexpr std::chrono::seconds kDefaultWatchGrace{10};
// For tests only: a DURATION that replaces kShortestWatchInterval, so that a test need not wait
// out 5 seconds per check.
inline constexpr std::string_view kWatchTestMinimumVariable = "BRINDLEKEEP_TEST_WATCH_MINIMUM";

struct WatchSettings {
  std::chrono::milliseconds interval = kDefaultWatchInterval;
  std::chrono::milliseconds grace = kDefaultWatchGrace;
};

// --watch, --watch-interval and --watch-grace read and checked: nullopt without --watch. Fails on
// an unreadable duration, an interval below the shortest, or either value flag without --watch.
// `testMinimum` is the value of kWatchTestMinimumVariable.
Result<std::optional<WatchSettings>> watchSettings(const cmdline::Args& args, std::string_view testMinimum);

// What a failed check means for the watch.
enum class CheckFault {
  unavailable,  // the service could not be asked, or did not answer as it should: try again later
  accessLost,   // the service answered that this session may no longer read the environment
};
CheckFault faultOf(const Error& error);

// What differs between two environments ("NAME=value" entries), by name and never by value:
// "added A, changed B, removed C", each kind in byte order of the names; empty when they are the
// same.
std::string changeSummary(std::span<const std::string> before, std::span<const std::string> after);

// Runs args.rest with `entries` as its environment and checks the environment `opened` every
// interval, until the child ends on its own: its status is the result, as without --watch. The
// session and the key stay in this process all the while.
Status runWatching(session::Session& session, session::OpenedEnvironment& opened, const cmdline::Args& args,
                   const WatchSettings& watch, std::vector<std::string> entries, std::ostream& err);

}  // namespace bk::commands
