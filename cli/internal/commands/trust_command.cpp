// `brindlekeep trust EMAIL FINGERPRINT [--project P]`: pins a teammate's identity key after the
// user compared its fingerprint with what the teammate read out to them.
#include <algorithm>

#include "commands/commands.h"
#include "commands/trust_command.h"
#include "session/open_environment.h"
#include "session/pins.h"
#include "text/sanitize.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "vault/identity.h"

namespace bk::commands {
namespace {

// Applied to e-mails and project names before they are printed, since they can hold control
// characters: the tests expect a line break to come out as \n and an escape byte as a question
// mark.
std::string safe(std::string_view s) { return text::sanitize(s); }

}  // namespace

// The comparison form of a fingerprint: spaces and tabs dropped, the rest in upper case. Hyphens
// stay, so a fingerprint typed without them does not match.
std::string normalizePrint(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  while (!typed.empty()) {
    const text::Rune r = text::decodeRune(typed);
    if (!r.valid) {
      // A byte that doesn't decode is kept as it is, so two texts that differ only in such bytes
      // still compare as different.
      out += typed.front();
    } else if (r.value != ' ' && r.value != '\t') {
      text::appendRune(out, text::simpleUpper(r.value));
    }
    typed.remove_prefix(r.size);
  }
  return out;
}

// Every refusal about the arguments, the person or the fingerprint returns before the pins are
// loaded, so none of them can alter a pin.
Status trust(session::Session& session, const cmdline::Args& args, std::ostream& out) {
  if (args.positional.size() != 2) {
    return Error(
        "usage: brindlekeep trust EMAIL FINGERPRINT [--project P]\nGet the fingerprint from the person "
        "directly "
        "(it's on their dashboard), not from this tool or the server");
  }
  const std::string& email = args.positional[0];
  const std::string& typed = args.positional[1];

  Result<session::ChosenProject> chosen = session::chooseProject(session, args);
  if (!chosen) return std::move(chosen).error();

  // Collects all matches instead of stopping at the first, because e-mails are compared without
  // regard to case and two accounts can match one address. The pointers refer into chosen, which
  // must stay alive while person is used.
  std::vector<const session::Person*> matches;
  for (const session::Person& p : chosen->envs.People) {
    if (json::foldEqual(p.Email, email)) matches.push_back(&p);
  }
  if (matches.empty())
    return Error("nobody with the email " + safe(email) + " is on " + safe(chosen->project.Name));
  if (matches.size() > 1) {
    return Error("the server listed more than one account with the email " + safe(email) +
                 ": nothing was changed");
  }
  const session::Person& person = *matches.front();
  if (person.UserID == session.Creds.UserID) {
    return Error("that's your own account: your identity comes from the keys saved on this device");
  }
  Result<std::string> print = vault::fingerprint(person.SigningPublicKey);
  if (!print) return session::invalidIdentifier();
  // Both sides are normalized for the comparison only; what gets pinned and printed below is
  // *print, never the text the user typed.
  if (normalizePrint(typed) != normalizePrint(*print)) {
    return Error(
        "that fingerprint doesn't match the key the server is offering for " + safe(person.Email) +
        ", so nothing was changed. If they read it to you correctly, the server is offering the wrong "
        "key: don't share anything with them and contact support");
  }

  Result<config::Pins*> loaded = session::loadPins(session);
  if (!loaded) return std::move(loaded).error();
  config::Pins& pins = **loaded;
  // A person without a pin gets an empty entry here, which the replaced test reads as a first
  // trust. current refers to the stored string, so old has to be a copy taken before the
  // assignment.
  std::string& current = (*pins.People)[person.UserID];
  const std::string old = current;
  const bool replaced = !old.empty() && old != *print;
  if (replaced) {
    std::vector<std::string>& past = (*pins.Past)[person.UserID];
    // Keeps each earlier fingerprint once: going from A to B, back to A and to B again leaves A, B
    // in the list. The current fingerprint can therefore be among the past ones too.
    if (std::find(past.begin(), past.end(), old) == past.end()) past.push_back(old);
  }
  current = *print;
  // Saving comes before the confirmation, so a failed save prints no "Now trusting" line.
  if (Status saved = session::savePins(session); !saved) return saved;

  out << "Now trusting " << safe(person.Email) << " with fingerprint " << *print;
  if (replaced) out << " (was " << old << ")";
  out << ".\n";
  return ok();
}

}  // namespace bk::commands
