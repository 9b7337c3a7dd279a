// The command handlers the dispatcher calls. Each returns its failure instead of printing it.
#pragma once

#include <chrono>
#include <istream>
#include <ostream>
#include <string_view>

#include "app/args.h"
#include "app/session.h"
#include "errors/errors.h"

namespace bk::app {

// Commands that run without a session.
Status Login(std::ostream& out, std::string_view server, bool noBrowser, bool insecure,
             std::chrono::milliseconds pollInterval);
Status Logout(std::ostream& out);
Status updateCommand(const Args& args, std::ostream& out);

// Commands that run in a session.
Status listProjects(Session& session, std::ostream& out);
Status listEnvironments(Session& session, const Args& args, std::ostream& out);
Status link(Session& session, const Args& args, std::ostream& out);
Status listSecrets(Session& session, const Args& args, std::ostream& out);
Status getSecret(Session& session, const Args& args, std::ostream& out);
Status setSecret(Session& session, const Args& args, std::istream& in, std::ostream& out, std::ostream& err);
Status unsetSecret(Session& session, const Args& args, std::ostream& out, std::ostream& err);
Status exportSecrets(Session& session, const Args& args, std::ostream& out, std::ostream& err);
Status runCommand(Session& session, const Args& args, std::ostream& err);
Status trust(Session& session, const Args& args, std::ostream& out);

}  // namespace bk::app
