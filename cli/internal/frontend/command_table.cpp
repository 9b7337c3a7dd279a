#include "frontend/command_table.h"

#include <algorithm>
#include <chrono>

#include "buildinfo/version.h"
#include "commands/commands.h"
#include "frontend/help.h"
#include "frontend/whoami.h"
#include "selfupdate/command.h"
#include "session/signin.h"

namespace bk::frontend {
namespace {

using cmdline::Args;
using cmdline::flagOn;
using cmdline::flagValue;
using session::Session;

constexpr std::chrono::seconds kSignInPollInterval{2};

Status printHelp(const Args&, const Streams& io) {
  io.out << helpText();
  return ok();
}

Status printVersion(const Args&, const Streams& io) {
  io.out << "brindlekeep " << buildinfo::version() << "\n";
  return ok();
}

Status login(const Args& args, const Streams& io) {
  const std::string server = flagValue(args, "server");
  return session::login(
      io.out, {.server = server,
               .browser = flagOn(args, "no-browser") ? session::Browser::skip : session::Browser::open,
               .plainHttp = session::plainHttpWhen(flagOn(args, "insecure")),
               .pollInterval = kSignInPollInterval});
}

Status listSecrets(Session& s, const Args& a, const Streams& io) {
  return commands::listSecrets(s, a, io.out);
}
Status unsetSecret(Session& s, const Args& a, const Streams& io) {
  return commands::unsetSecret(s, a, io.out, io.err);
}

constexpr Access kAnyone = Access::anyone;
constexpr Access kSignedIn = Access::signedIn;
constexpr Access kReader = Access::signedInOrToken;

// clang-format off
constexpr Command kCommands[] = {
    {"help", {"--help", "-h"}, kAnyone, printHelp, nullptr, Section::hidden, ""},
    {"version", {"--version"}, kAnyone, printVersion, nullptr, Section::hidden, ""},

    {"login", {}, kAnyone, login, nullptr, Section::account,
     "  login [--server URL] [--no-browser]   Sign in through a link opened in your browser\n"
     "        [--insecure]                    allow a plain http:// server (unsafe)\n"},
    {"logout", {}, kAnyone, [](const Args&, const Streams& io) { return session::logout(io.out); }, nullptr,
     Section::account,
     "  logout                                Revoke this device and remove its keys\n"},
    {"whoami", {}, kReader, nullptr, [](Session& s, const Args&, const Streams& io) { return whoami(s, io.out); },
     Section::account,
     "  whoami                                Show who you're signed in as\n"},
    {"update", {}, kAnyone, [](const Args& a, const Streams& io) { return selfupdate::updateCommand(a, io.out); },
     nullptr, Section::account,
     "  update [--check]                      Update brindlekeep to the latest version\n"},

    {"projects", {}, kSignedIn, nullptr,
     [](Session& s, const Args&, const Streams& io) { return commands::listProjects(s, io.out); },
     Section::projects,
     "  projects                              List projects you can see\n"},
    {"envs", {}, kReader, nullptr,
     [](Session& s, const Args& a, const Streams& io) { return commands::listEnvironments(s, a, io.out); },
     Section::projects,
     "  envs [--project P]                    List environments you can open\n"},
    {"link", {}, kSignedIn, nullptr,
     [](Session& s, const Args& a, const Streams& io) { return commands::link(s, a, io.out); },
     Section::projects,
     "  link --project P --env E              Remember a project and environment for this directory\n"},
    {"trust", {}, kSignedIn, nullptr,
     [](Session& s, const Args& a, const Streams& io) { return commands::trust(s, a, io.out); },
     Section::projects,
     "  trust EMAIL FINGERPRINT [--project P] Accept a teammate's identity key: the fingerprint they read to you must match\n"},

    {"secrets", {"ls"}, kReader, nullptr, listSecrets, Section::secrets,
     "  secrets [--reveal]                    List secrets\n"},
    {"get", {}, kReader, nullptr,
     [](Session& s, const Args& a, const Streams& io) { return commands::getSecret(s, a, io.out); },
     Section::secrets,
     "  get NAME                              Print one secret's value\n"},
    {"set", {}, kSignedIn, nullptr,
     [](Session& s, const Args& a, const Streams& io) { return commands::setSecret(s, a, io.in, io.out, io.err); },
     Section::secrets,
     "  set NAME [VALUE] [--note TEXT]        Create or update a secret (reads the value from stdin if omitted)\n"
     "                                        Prefer stdin for sensitive values: arguments show up in shell history\n"},
    {"unset", {"rm"}, kSignedIn, nullptr, unsetSecret, Section::secrets,
     "  unset NAME                            Delete a secret\n"},
    {"export", {}, kReader, nullptr,
     [](Session& s, const Args& a, const Streams& io) { return commands::exportSecrets(s, a, io.out, io.err); },
     Section::secrets,
     "  export [--format dotenv|json|shell]   Print every secret\n"
     "         [--output FILE]                write them to FILE instead, readable only by you\n"},
    {"inject", {}, kReader, nullptr,
     [](Session& s, const Args& a, const Streams& io) { return commands::injectSecrets(s, a, io.in, io.out, io.err); },
     Section::secrets,
     "  inject [--input FILE] [--output FILE] Fill each {{ NAME }} of a template (stdin by default) with its secret\n"
     "                                        write {{ \"{{\" }} for a literal {{\n"},
    {"run", {}, kReader, nullptr,
     [](Session& s, const Args& a, const Streams& io) { return commands::runCommand(s, a, io.err); },
     Section::secrets,
     "  run -- COMMAND [ARGS...]              Run a command with the secrets in its environment\n"
     "        [--allow-dangerous]             also inject names like PATH or LD_PRELOAD that change how programs start\n"},
};
// clang-format on

}  // namespace

std::span<const Command> commandTable() { return kCommands; }

const Command* findCommand(std::string_view command) {
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const Command& c) { return c.answersTo(command); });
  return found == std::end(kCommands) ? nullptr : found;
}

}  // namespace bk::frontend
