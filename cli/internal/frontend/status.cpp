/*
 * Works out which token or sign-in, link file and environment variables apply, and reports them as
 * aligned text or as one JSON document. status() looks for the link first, then opens a session
 * with the token if there is one and with the saved sign-in otherwise, filling one Account and,
 * when there is a link, one Names. Both output forms read these same values. Problems met on the
 * way are mostly kept as text in those values instead of ending the command, and the exit status
 * is settled after printing.
 */
#include "frontend/status.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "api/client.h"
#include "commands/export_format.h"
#include "config/credentials.h"
#include "config/dir.h"
#include "config/link.h"
#include "errors/exit_error.h"
#include "json/writer.h"
#include "session/machine.h"
#include "session/open_session.h"
#include "sys/environment.h"
#include "text/columns.h"
#include "text/sanitize.h"

namespace bk::frontend {
namespace {

std::string safe(std::string_view s) { return text::sanitize(s); }

constexpr std::string_view kVariables[] = {"BRINDLEKEEP_TOKEN", "BRINDLEKEEP_SERVER",
                                           "BRINDLEKEEP_CONFIG_DIR"};

// A project or environment the link file names: its id, its name when the server could say, and
// what stands in the way when something does.
struct Named {
  std::string id;
  std::string name = {};
  std::string note = {};

  // The id stands in for a missing name, and a note follows in brackets: a name "Mine" without a
  // note gives "Mine", while a bare id with a note gives the id and then the note in brackets.
  std::string text() const {
    return safe(name.empty() ? id : name) + (note.empty() ? "" : " (" + safe(note) + ")");
  }
};

struct Names {
  Named project;
  Named environment;
  std::string unreachable = {};  // why the server could not be asked, which makes the account unusable
};

// The link's ids by name, through whichever session could be opened; the ids themselves, with why,
// where that fails.
Names namesInSession(session::Session& s, const config::Link& link) {
  // Both entries start as bare ids, so each early return below still leaves something printable.
  Names names{{link.Project}, {link.Environment}};
  Result<session::Project> project = s.project(link.Project);
  if (!project) {
    names.project.note = project.error().message();
    // Only an unreachable server counts against the account. Any other failure, such as a project
    // that cannot be found, stays a note on the project.
    if (project.error().is(api::kUnreachable)) names.unreachable = project.error().message();
    return names;
  }
  names.project.name = project->Name;
  Result<session::ProjectEnvironments> envs = s.environments(project->ID);
  if (!envs) {
    names.environment.note = envs.error().message();
    return names;
  }
  Result<const session::Environment*> env = envs->find(link.Environment);
  if (env) {
    names.environment.name = (*env)->Name;
  } else {
    names.environment.note = env.error().message();
  }
  return names;
}

// Answers from the access the token session already holds, without a further request.
Names namesForToken(const session::MachineAccess& m, const config::Link& link) {
  Names names{{link.Project}, {link.Environment}};
  // A token belongs to one project, so with a link to another one the environment is not looked up
  // at all.
  if (link.Project != m.Project.ID) {
    names.project.note = "not the token's project, " + m.Project.Name;
    names.environment.note = "not used with this token";
    return names;
  }
  names.project.name = m.Project.Name;
  // Starts from the negative answer and clears it on a match, so a token that opens no
  // environment, or only others, keeps the note.
  names.environment.note = "not one this token can open";
  for (const session::MachineEnvironment& env : m.Environments) {
    if (env.ID == link.Environment) {
      names.environment.name = env.Name;
      names.environment.note.clear();
    }
  }
  return names;
}

// Who the requests would go out as.
struct Account {
  // Together with problem this decides the exit status: "none" and "unusable" fail on their own,
  // while "account" and "token" fail only when problem is set.
  std::string kind = {};  // "account", "token", "none" or "unusable"
  std::string text = {};  // the line `status` prints
  std::string email = {}, name = {}, server = {}, token = {}, project = {}, source = {}, problem = {};
};

void writeNamed(json::Writer& w, std::string_view key, const Named& n) {
  w.Key(key);
  w.beginObject();
  w.member("id", n.id);
  // The name is written even when unknown, as null, whereas "problem" appears only when there is
  // one.
  w.Key("name");
  n.name.empty() ? w.null() : w.string(n.name);
  if (!n.note.empty()) w.member("problem", n.note);
  w.endObject();
}

// Expects names to be set whenever a link was found; an empty names is written as no link at all.
Status writeJSON(std::ostream& out, const Account& a, const Result<std::string>& configDir,
                 const Result<config::FoundLink>& found, const std::optional<Names>& names) {
  json::Writer w(json::Writer::Style::kIndented);
  w.beginObject();
  w.Key("account");
  w.beginObject();
  w.member("kind", a.kind);
  // Only the first pair spells out its type, which the other braces then take on. The values are
  // references into the Account, so nothing is copied, and empty ones are left out of the object.
  for (const auto& [key, value] : {std::pair<std::string_view, const std::string&>{"email", a.email},
                                   {"name", a.name},
                                   {"token", a.token},
                                   {"source", a.source},
                                   {"project", a.project},
                                   {"server", a.server},
                                   {"problem", a.problem}}) {
    if (!value.empty()) w.member(key, value);
  }
  w.endObject();
  w.Key("configurationFolder");
  configDir ? w.string(*configDir) : w.null();
  w.Key("link");
  // Three outcomes stay distinct: an unreadable link file gives an object holding only "problem",
  // no link gives null, and a link gives its path and both names.
  if (!found) {
    w.beginObject();
    w.member("problem", found.error().message());
    w.endObject();
  } else if (!names) {
    w.null();
  } else {
    w.beginObject();
    w.member("path", found->path);
    writeNamed(w, "project", names->project);
    writeNamed(w, "environment", names->environment);
    w.endObject();
  }
  w.Key("variables");
  w.beginObject();
  for (std::string_view variable : kVariables) {
    w.Key(variable);
    // Only whether the variable has a value is told, since one of them holds the token. A variable
    // set to an empty string counts as not set.
    w.boolean(!sys::environmentValue(variable).empty());
  }
  w.endObject();
  w.endObject();
  return commands::writeDocument(out, w.take() + "\n");
}

}  // namespace

Status status(const cmdline::Args& args, std::ostream& out) {
  Result<config::FoundLink> found = config::findLink();
  // Null both when the link file could not be read and when there is none, so the output code
  // tests found first. The pointer leads into found, which must outlive it.
  const config::Link* link = found && found->link ? &*found->link : nullptr;

  Account account;
  std::optional<Names> names;
  // A token takes precedence over the saved sign-in, and one that cannot be used is reported as
  // such, with no falling back to the sign-in.
  if (const std::string token = session::tokenFrom(args); !token.empty()) {
    account.source = cmdline::flagValue(args, "token").empty() ? "BRINDLEKEEP_TOKEN" : "--token";
    Result<session::Session> s = session::openMachine(token, args);
    if (s) {
      const session::MachineAccess& m = *s->machine;
      // Replaces the whole Account. The right side is built in full before the assignment, so the
      // source noted above can still be read from the old value.
      account = {.kind = "token",
                 .server = s->Creds.Server,
                 .token = m.Token.Name,
                 .project = m.Project.Name,
                 .source = account.source};
      account.text = "machine token " + safe(m.Token.Name) + " from " + account.source +
                     ", for the project " + safe(m.Project.Name) + " on " + safe(s->Creds.Server);
      // The token itself works, but no command could use it, so this alone makes the exit status
      // 1.
      if (m.Environments.empty()) account.problem = "it opens no environment";
      if (link) names = namesForToken(m, *link);
    } else {
      account.kind = "unusable";
      account.problem = s.error().message();
      account.text = "machine token from " + account.source + ", not usable: " + safe(account.problem);
    }
  } else if (Result<session::Session> s = session::openSession(); s) {
    const config::Credentials& c = s->Creds;
    account = {.kind = "account", .email = c.Email, .name = c.Name, .server = c.Server};
    account.text =
        safe(c.Email) + " (" + safe(c.Name.empty() ? "no name set" : c.Name) + ") on " + safe(c.Server);
    if (link) names = namesInSession(*s, *link);
    if (names && !names->unreachable.empty()) account.problem = names->unreachable;
  } else if (s.error().is(config::kNotSignedIn)) {
    account = {.kind = "none", .text = "not signed in"};
  } else {
    account = {.kind = "unusable", .problem = s.error().message()};
    account.text = "not usable: " + safe(account.problem);
  }
  // No session could be opened, so the link's bare ids are shown. This also keeps the rule both
  // output forms rely on: where there is a link, names is set.
  if (link && !names) {
    names = Names{{link->Project, "", "sign in or set a token to see its name"}, {link->Environment}};
  }

  // Where the sign-in is kept, which BRINDLEKEEP_CONFIG_DIR or the platform's default decides.
  const Result<std::string> configDir = config::dir();
  if (cmdline::flagOn(args, "json")) {
    if (Status s = writeJSON(out, account, configDir, found, names); !s) return s;
  } else {
    // A tab parts each label from its value. A failed write comes back from flush() and is
    // returned ahead of the exit status below.
    text::Columns lines(out);
    lines << "account:\t" << account.text << "\n";
    lines << "configuration folder:\t"
          << (configDir ? safe(*configDir) : "unknown: " + safe(configDir.error().message())) << "\n";
    if (!found) {
      lines << "link file:\tunreadable: " << safe(found.error().message()) << "\n";
    } else if (!link) {
      lines << "link file:\tnone in this directory or its parents\n";
    } else {
      lines << "link file:\t" << safe(found->path) << "\n"
            << "project:\t" << names->project.text() << "\n"
            << "environment:\t" << names->environment.text() << "\n";
    }
    for (std::string_view variable : kVariables) {
      lines << variable << ":\t" << (sys::environmentValue(variable).empty() ? "not set" : "set") << "\n";
    }
    if (Status s = lines.flush(); !s) return s;
  }
  // What was reported is printed either way; the exit status says whether a command could run.
  if (account.kind == "none" || account.kind == "unusable" || !account.problem.empty())
    return makeExitError(1);
  // Reached by a usable account or token. An unreadable link file or a note on the project or
  // environment does not by itself make the command fail.
  return ok();
}

}  // namespace bk::frontend
