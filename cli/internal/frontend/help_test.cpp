#include "frontend/help.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "build_config.h"

namespace bk::frontend {
namespace {

const std::string kExpected = std::string(R"(Brindle Keep: end-to-end encrypted secrets for your projects.

Usage:
  brindlekeep <command> [flags]

Account:
  login [--server URL] [--no-browser]   Sign in through a link opened in your browser
        [--insecure]                    allow a plain http:// server (unsafe)
  logout                                Revoke this device and remove its keys
  whoami                                Show who you're signed in as
  status                                Show the account, link, project and environment that apply here
  update [--check]                      Update brindlekeep to the latest version
  completion bash|zsh|fish              Print the shell completion script for bash, zsh or fish

Projects:
  projects                              List projects you can see
        [--json]                        as one JSON document
  envs [--project P]                    List environments you can open
        [--json]                        as one JSON document
  link --project P --env E              Remember a project and environment for this directory
  trust EMAIL FINGERPRINT [--project P] Accept a teammate's identity key: the fingerprint they read to you must match

Secrets (use --project and --env, or a linked directory):
  secrets [--reveal]                    List secrets
        [--json]                        as one JSON document (values only with --reveal)
  get NAME                              Print one secret's value
  set NAME [VALUE] [--note TEXT]        Create or update a secret (reads the value from stdin if omitted)
                                        Prefer stdin for sensitive values: arguments show up in shell history
  unset NAME                            Delete a secret
  import [FILE] [--dry-run] [--yes]     Add or update secrets from a dotenv, JSON or shell file, after a plan
  export [--format dotenv|json|shell]   Print every secret
         [--output FILE]                write them to FILE instead, readable only by you
  inject [--input FILE] [--output FILE] Fill each {{ NAME }} of a template (stdin by default) with its secret
                                        write {{ "{{" }} for a literal {{
  run -- COMMAND [ARGS...]              Run a command with the secrets in its environment
        [--allow-dangerous]             also inject names like PATH or LD_PRELOAD that change how programs start
  ls, rm                                Short for secrets and unset

Servers and CI (no login needed):
  Make a token for a project in the dashboard, choosing which environments it opens, then
  set BRINDLEKEEP_TOKEN (or pass --token, which is visible to other users of the machine).
  With a token set, envs, secrets, get, export and run read from the token's project:
    BRINDLEKEEP_TOKEN=)") + build::kTokenPrefix +
                              R"(... brindlekeep run --env production -- ./server
  --env can be left out when the token opens only one environment. Tokens can't change secrets.

Settings (environment variables):
  BRINDLEKEEP_SERVER                    the server to sign in to, or that a token belongs to
  BRINDLEKEEP_CONFIG_DIR                where this device's keys are kept (default ~/.config/brindlekeep)
  BRINDLEKEEP_CF_ACCESS_CLIENT_ID       with the secret below, a Cloudflare Access service token
  BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET   for a server behind Cloudflare Access

Updates:
  Once a day, interactive commands check for a new version. Standalone installs update
  themselves; apt, dnf and Homebrew installs print the command to run. Checks are skipped
  in CI, with a token set, or when BRINDLEKEEP_NO_UPDATE_CHECK is set.

Everything is decrypted on this machine. The server only ever sees ciphertext.
)";

TEST(Help, ExactFiftySevenLinesWithTheTokenPrefix) {
  const std::string help = helpText();
  EXPECT_EQ(help, kExpected);
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 57);
  EXPECT_EQ(help.find('\t'), std::string::npos);
  EXPECT_NE(help.find(std::string("BRINDLEKEEP_TOKEN=") + build::kTokenPrefix + "... brindlekeep run"),
            std::string::npos);
}

// Usage, alias, one sentence, the flags it reads with --help last, one example.
TEST(Help, OneCommand) {
  EXPECT_EQ(commandHelp(*findCommand("ls")),
            "Usage: brindlekeep secrets [--reveal] [--json] [--project P] [--env E]\n"
            "Also: ls\n"
            "\n"
            "List the secrets of an environment, their values hidden unless --reveal is given.\n"
            "\n"
            "Flags:\n"
            "  --reveal        show the values instead of hiding them\n"
            "  --json          print one JSON document instead of a table\n"
            "  --project P     the project, by name, slug or id (default: the linked one)\n"
            "  --env E         the environment, by name, slug or id (default: the linked one)\n"
            "  --token TOKEN   read with this machine token instead of BRINDLEKEEP_TOKEN (visible to other "
            "users of the machine)\n"
            "  --server URL    the server to sign in to, or that the machine token belongs to (default: "
            "BRINDLEKEEP_SERVER)\n"
            "  --insecure      allow a plain http:// server (unsafe)\n"
            "  -h, --help      show this help\n"
            "\n"
            "Example:\n"
            "  brindlekeep secrets --env production\n");
}

}  // namespace
}  // namespace bk::frontend
