// `run -- COMMAND [ARGS...]`: starts a program with the secrets in its environment and leaves
// with its exit status.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/child_env.h"
#include "app/commands.h"
#include "app/exit_error.h"
#include "app/opened.h"
#include "app/sanitize.h"
#include "app/secrets.h"
#include "app/spawn.h"
#include "app/unreadable.h"

extern char** environ;

namespace bk::app {
namespace {

std::vector<std::string> ownEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

}  // namespace

Status runCommand(Session& session, const Args& args, std::ostream& err) {
  if (args.rest.empty()) {
    return Error("usage: brindlekeep run [--project P --env E] [--allow-dangerous] -- COMMAND [ARGS...]");
  }
  Result<opened> o = open(session, args);
  if (!o) return std::move(o).error();
  Result<std::vector<Secret>> secrets = Secrets(session, o->env, o->key);
  if (!secrets) return std::move(secrets).error();
  announce(*o, err);
  warnUnreadable(session, err);  // now, before the child's output, and not again afterwards

  ChildEnvironment child = childEnv(ownEnvironment(), *secrets, flagOn(args, "allow-dangerous"));
  for (const std::string& line : child.skipped) err << "brindlekeep: " << line << "\n";
  err << "brindlekeep: unsealed " << secrets->size() - child.skipped.size() << " variables from "
      << sanitize(o->project.Name, false) << " / " << sanitize(o->env.Name, false) << " on this machine\n";
  secrets->clear();
  // Done with the server: closing the connection now keeps its socket out of the child.
  session.Client.reset();

  // The child writes to the same descriptors: nothing of ours may follow its output.
  err.flush();
  std::cout.flush();
  std::fflush(nullptr);

  Result<int> status = spawnAndWait(args.rest, child.entries);
  if (!status) return std::move(status).error();
  if (*status != 0) return makeExitError(*status);
  return Ok();
}

}  // namespace bk::app
