#include "offline/fallback.h"

#include <cstdio>
#include <memory>

#include "api/client.h"
#include "config/files.h"
#include "encoding/rfc3339.h"
#include "offline/copy_file.h"
#include "session/machine.h"
#include "sys/errno_error.h"
#include "sys/files.h"
#include "text/sanitize.h"

namespace bk::offline {
namespace {

// The client's tape, with the copy it plays and why.
struct CopyTape : api::Tape {
  Copy copy;           // the header of the copy being played
  std::string reason;  // the failure it stands in for; empty with --offline
};

// "2026-12-18T07:02:09Z" for now.
std::string nowText() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto day = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(now - day);
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return out;
}

// "3 hours ago (2026-12-18 07:02 UTC)".
std::string savedText(const Copy& copy) {
  const auto saved = encoding::parseRFC3339(copy.SavedAt);  // checked when the copy was read
  const auto age = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() - *saved);
  return ageText(age) + " ago (" + copy.SavedAt.substr(0, 10) + " " + copy.SavedAt.substr(11, 5) + " UTC)";
}

std::string shown(const CopySettings& settings) { return text::sanitize(settings.file); }

// `refusal`, and when the copy was to stand in for a failure, that failure after it.
Error refused(const std::string& refusal, const std::optional<Error>& cause) {
  if (!cause) return Error(refusal);
  return Error::wrap(refusal + "; the server could not be used: ", *cause);
}

std::shared_ptr<CopyTape> tapeOf(const session::Session& session) {
  return std::dynamic_pointer_cast<CopyTape>(session.Client->tape);
}

// Reads and checks the copy and has the client play it from now on.
Status useCopy(session::Session& session, const CopySettings& settings, const std::optional<Error>& cause) {
  Result<std::string> bytes = sys::readRegularFile(settings.file, kMaxCopyBytes + 1, config::privateFile);
  if (!bytes) {
    if (!bytes.error().is(sys::kNotFound)) {
      return refused(text::sanitize("could not read the saved copy: " + bytes.error().message()), cause);
    }
    if (cause) return refused("there is no saved copy in " + shown(settings), cause);
    return Error("--offline needs a saved copy, and there is none in " + shown(settings) +
                 ": run once with --fallback " + shown(settings) + " while the server can be reached");
  }
  const std::string notOurs = shown(settings) + " is not a copy this program saved";
  Result<Copy> copy = bytes->size() > kMaxCopyBytes ? Error(kNotACopy, "too large") : parseCopy(*bytes);
  std::string().swap(*bytes);
  if (!copy) return refused(notOurs, cause);
  if (copy->Server != session.Creds.Server) {
    return refused(shown(settings) + " was saved for another server (" + text::sanitize(copy->Server) + ")",
                   cause);
  }
  const CopyKey key = copyKey(session.Client->Token);
  if (copy->Holder != key.holder)
    return refused(shown(settings) + " was saved for another sign-in or machine token", cause);
  if (!sealedWith(*copy, key)) return refused(notOurs, cause);

  const auto saved = encoding::parseRFC3339(copy->SavedAt);
  if (std::chrono::system_clock::now() - *saved > settings.maxAge) {
    return refused("the copy in " + shown(settings) + " was saved " + savedText(*copy) +
                       ", longer ago than --fallback-max-age allows (" + text::sanitize(settings.maxAgeText) +
                       "): raise it to use this copy",
                   cause);
  }

  auto tape = std::make_shared<CopyTape>();
  tape->mode = api::Tape::Mode::kPlay;
  tape->answers = std::move(copy->Answers);
  copy->Answers.clear();
  tape->copy = std::move(*copy);
  tape->reason = cause ? cause->message() : "";
  session.Client->tape = std::move(tape);
  return ok();
}

// Records what the session fetches from now on, or with --offline plays the copy at once.
Status arm(session::Session& session, const CopySettings& settings) {
  if (tapeOf(session)) return ok();
  if (settings.offline) return useCopy(session, settings, std::nullopt);
  session.Client->tape = std::make_shared<CopyTape>();
  return ok();
}

// A failure met while playing the copy, in the copy's words where it is one of the copy's.
Error playFailure(const CopyTape& tape, const CopySettings& settings, Error failure) {
  if (!failure.is(api::kNotOnTape)) return failure;
  return refused(shown(settings) + " was saved for another environment (" +
                     text::sanitize(tape.copy.ProjectName) + " / " +
                     text::sanitize(tape.copy.EnvironmentName) + ")",
                 tape.reason.empty() ? std::nullopt : std::optional<Error>(Error(tape.reason)));
}

// Saves what the tape recorded; a failure is a warning, since the command's own work succeeded,
// and the file keeps the copy it held (it is replaced in one step or not at all).
void save(session::Session& session, const CopySettings& settings, CopyTape& tape, const Fetched& fetched) {
  Copy copy;
  copy.Server = session.Creds.Server;
  copy.Project = fetched.opened.project.ID;
  copy.ProjectName = fetched.opened.project.Name;
  copy.Environment = fetched.opened.env.ID;
  copy.EnvironmentName = fetched.opened.env.Name;
  if (session.machine) {
    copy.TokenID = session.machine->Token.ID;
  } else {
    copy.Account = session.Creds.UserID;
  }
  copy.SavedAt = nowText();
  copy.Answers = std::move(tape.answers);
  tape.answers.clear();
  const std::string bytes = sealCopy(std::move(copy), copyKey(session.Client->Token));
  if (Status written = config::writeOutputFile(settings.file, bytes); !written) {
    session.Warnings.push_back("the copy was not saved (" + shown(settings) +
                               " keeps the one it held): " + text::sanitize(written.error().message()));
  }
}

Result<Fetched> fetchOnce(session::Session& session, const cmdline::Args& args, session::Sealed sealed) {
  Result<session::OpenedEnvironment> o = session::open(session, args);
  if (!o) return std::move(o).error();
  Result<std::vector<session::Secret>> secrets = session::secrets(session, o->env, o->key, sealed);
  if (!secrets) return std::move(secrets).error();
  return Fetched{std::move(*o), std::move(*secrets)};
}

}  // namespace

bool unavailable(const Error& failure) {
  if (api::serverUnavailable(failure)) return true;
  const api::Error* answer = failure.as<api::Error>();
  return answer != nullptr && (answer->Status >= 500 || answer->Status == 429);
}

Result<Fetched> fetch(session::Session& session, const cmdline::Args& args, session::Sealed sealed) {
  Result<std::optional<CopySettings>> settings = copySettings(args);
  if (!settings) return std::move(settings).error();
  if (!*settings) return fetchOnce(session, args, sealed);
  const CopySettings& wanted = **settings;
  if (Status armed = arm(session, wanted); !armed) return armed.error();
  std::shared_ptr<CopyTape> tape = tapeOf(session);

  Result<Fetched> fetched = fetchOnce(session, args, sealed);
  if (tape->mode == api::Tape::Mode::kRecord) {
    if (fetched) {
      save(session, wanted, *tape, *fetched);
      return fetched;
    }
    if (!unavailable(fetched.error())) return fetched;
    if (Status used = useCopy(session, wanted, fetched.error()); !used) return used.error();
    session.Unreadable.clear();  // the live attempt's, if it got that far
    tape = tapeOf(session);
    fetched = fetchOnce(session, args, sealed);
  }
  if (!fetched) return playFailure(*tape, wanted, std::move(fetched).error());
  const Copy& copy = tape->copy;
  if (fetched->opened.project.ID != copy.Project || fetched->opened.env.ID != copy.Environment) {
    return playFailure(*tape, wanted, Error(api::kNotOnTape, "another environment"));
  }
  session.Warnings.push_back("using the copy of " + text::sanitize(copy.ProjectName) + " / " +
                             text::sanitize(copy.EnvironmentName) + " saved " + savedText(copy) +
                             (tape->reason.empty() ? "" : ": " + text::sanitize(tape->reason)));
  return fetched;
}

Result<session::Session> openMachine(const std::string& token, const cmdline::Args& args) {
  Result<std::optional<CopySettings>> settings = copySettings(args);
  if (!settings) return std::move(settings).error();
  if (!*settings) return session::openMachine(token, args);
  Result<session::Session> session = session::prepareMachine(token, args);
  if (!session) return session;
  if (Status armed = arm(*session, **settings); !armed) return armed.error();
  Status fetched = session::fetchMachineAccess(*session);
  if (!fetched && tapeOf(*session)->mode == api::Tape::Mode::kRecord && unavailable(fetched.error())) {
    if (Status used = useCopy(*session, **settings, fetched.error()); !used) return used.error();
    fetched = session::fetchMachineAccess(*session);
  }
  if (!fetched) {
    if (tapeOf(*session)->mode == api::Tape::Mode::kPlay)
      return playFailure(*tapeOf(*session), **settings, fetched.error());
    return fetched.error();
  }
  return session;
}

}  // namespace bk::offline
