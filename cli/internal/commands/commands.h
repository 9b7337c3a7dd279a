// The command handlers the dispatcher calls. Each returns its failure instead of printing it.
#pragma once

#include <chrono>
#include <istream>
#include <ostream>
#include <string_view>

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
Status trust(session::Session& session, const cmdline::Args& args, std::ostream& out);

}  // namespace bk::commands
