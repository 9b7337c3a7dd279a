// The command handlers the dispatcher calls. Each returns its failure instead of printing it.
#pragma once

#include <chrono>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "session/session.h"

namespace bk::commands {

// Commands that run in a session.
Status listProjects(session::Session& session, const cmdline::Args& args, std::ostream& out);
Status listEnvironments(session::Session& session, const cmdline::Args& args, std::ostream& out);
Status link(session::Session& session, const cmdline::Args& args, std::ostream& out);
Status listSecrets(session::Session& session, const cmdline::Args& args, std::ostream& out);
Status getSecret(session::Session& session, const cmdline::Args& args, std::ostream& out);
Status setSecret(session::Session& session, const cmdline::Args& args, std::istream& in, std::ostream& out,
                 std::ostream& err);
Status unsetSecret(session::Session& session, const cmdline::Args& args, std::ostream& out,
                   std::ostream& err);
Status importSecrets(session::Session& session, const cmdline::Args& args, std::istream& in,
                     std::ostream& out, std::ostream& err);
Status exportSecrets(session::Session& session, const cmdline::Args& args, std::ostream& out,
                     std::ostream& err);
Status injectSecrets(session::Session& session, const cmdline::Args& args, std::istream& in,
                     std::ostream& out, std::ostream& err);
Status runCommand(session::Session& session, const cmdline::Args& args, std::ostream& err);
// The rest of `run` once the child's arguments and environment are known: starts the child, wipes
// `environment`, waits, and leaves with the child's status. Where `run` handed itself over to a
// fresh start of this program, that start does this.
Status superviseChild(std::span<const std::string> argv, std::vector<std::string>& environment);
Status trust(session::Session& session, const cmdline::Args& args, std::ostream& out);

}  // namespace bk::commands
