// The saved copy as a stand-in for the server: --fallback FILE (or BRINDLEKEEP_FALLBACK) records
// the answers that opened an environment and saves them after each successful fetch; when the
// server cannot be reached, or with --offline, they are played back through the same reading
// code, so every signature, pin and key check runs again on them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "session/open_environment.h"
#include "session/secrets.h"
#include "session/session.h"

namespace bk::offline {

inline constexpr std::string_view kFallbackVariable = "BRINDLEKEEP_FALLBACK";

struct CopySettings {
  std::string file;  // as given
  std::chrono::seconds maxAge = std::chrono::hours(24 * 7);
  std::string maxAgeText = "7d";  // as given
  bool offline = false;           // play the copy without trying the server
};

// The settings of --fallback (else BRINDLEKEEP_FALLBACK), --fallback-max-age and --offline;
// nullopt when no file is named.
Result<std::optional<CopySettings>> copySettings(const cmdline::Args& args);

// "90m", "36h", "7d" or "45s": a whole number of at least 1 and its unit.
std::optional<std::chrono::seconds> parseMaxAge(std::string_view text);

// "3 hours", "1 day", "40 seconds": an age in the largest unit that keeps it at least 1 (hours
// up to two days).
std::string ageText(std::chrono::seconds age);

// Whether `failure` means the server could not be reached or did not answer properly, so that a
// saved copy may stand in for it: no answer at all, or a 5xx or 429 answer. An answer that means
// access changed (401, 403, 404, a token the server does not know) never does.
bool unavailable(const Error& failure);

struct Fetched {
  session::OpenedEnvironment opened;
  std::vector<session::Secret> secrets;
};

// session::open and session::secrets, through the saved copy as the settings in `args` say.
Result<Fetched> fetch(session::Session& session, const cmdline::Args& args, session::Sealed sealed);

// session::openMachine, through the saved copy as the settings in `args` say.
Result<session::Session> openMachine(const std::string& token, const cmdline::Args& args);

}  // namespace bk::offline
