/*
 * Compares the help with complete expected texts at fixed widths, and at further widths checks
 * that lines fit and no word is lost. The general help is pinned at 80 and 60 columns, the help of
 * `secrets` at 80 and that of `export` at 60. linesOf and words split a text into its lines and
 * its words, so layout and content can be judged apart. Widths are passed in directly, so the
 * terminal running the tests has no influence. Much of the expected wording comes from the command
 * table, so an edit to a listing, summary or flag has to be repeated here.
 */
#include "frontend/help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "build_config.h"

namespace bk::frontend {
namespace {

// The general help at 80 columns. Descriptions start at column 40, which leaves 40 for their text.
// `Show what one command does and the flags` is exactly 40 characters long, so a line may fill the
// width completely, and `reads` moves to the next one together with `it`. The token prefix is
// inserted from the build settings, so the text holds for whichever prefix is built in. The folder
// under `~/.config` and the `NAME=value command` form of the example are what a Unix-like platform
// shows; both are filled in at run time.
const std::string kExpected = std::string(R"(Brindle Keep: end-to-end encrypted secrets for your projects.

Usage:
  brindlekeep <command> [flags]
  brindlekeep <command> --help          Show what one command does and the flags
                                        it reads

Account:
  login [--server URL] [--no-browser]   Sign in through a link opened in your
                                        browser
        [--insecure]                    allow a plain http:// server (unsafe)
  logout                                Revoke this device and remove its keys
  whoami                                Show who you're signed in as
  status                                Show the account, link, project and
                                        environment that apply here
  update [--check]                      Update brindlekeep to the latest version
  completion SHELL                      Print the shell completion script for
                                        bash, zsh, fish or PowerShell

Projects:
  projects                              List projects you can see
        [--json]                        as one JSON document
  envs [--project P]                    List environments you can open
        [--json]                        as one JSON document
  link --project P --env E              Remember a project and environment for
                                        this directory
  trust EMAIL FINGERPRINT [--project P] Accept a teammate's identity key: the
                                        fingerprint they read to you must match

Secrets (use --project and --env, or a linked directory):
  secrets [--reveal]                    List secrets
        [--json]                        as one JSON document (values only with
                                        --reveal)
  get NAME                              Print one secret's value
  set NAME [VALUE] [--note TEXT]        Create or update a secret (reads the
                                        value from stdin if omitted)
                                        Prefer stdin for sensitive values:
                                        arguments show up in shell history
  unset NAME                            Delete a secret
  import [FILE] [--dry-run] [--yes]     Add or update secrets from a dotenv,
                                        JSON, shell or PowerShell file, after a
                                        plan
  export [--format FORMAT]              Print every secret as dotenv, JSON,
                                        shell or PowerShell
         [--output FILE]                write them to FILE instead, readable
                                        only by you
  inject [--input FILE] [--output FILE] Fill each {{ NAME }} of a template
                                        (stdin by default) with its secret
                                        write {{ "{{" }} for a literal {{
  run -- COMMAND [ARGS...]              Run a command with the secrets in its
                                        environment
        [--allow-dangerous]             also inject names like PATH or
                                        LD_PRELOAD that change how programs
                                        start
  ls, rm                                Short for secrets and unset

Servers and CI (no login needed):
  Make a token for a project in the dashboard, choosing which environments it
  opens, then set BRINDLEKEEP_TOKEN (or pass --token, which is visible to other
  users of the machine).
  With a token set, envs, secrets, get, export, inject and run read from the
  token's project:
    BRINDLEKEEP_TOKEN=)") + build::kTokenPrefix +
                              R"(... brindlekeep run --env production -- ./server
  --env can be left out when the token opens only one environment. Tokens can't
  change secrets.
  To start while the service is down, add --fallback FILE: what was fetched is
  saved there, still encrypted, and used when the server can't be reached.

Settings (environment variables):
  BRINDLEKEEP_SERVER                    the server to sign in to, or that a
                                        token belongs to
  BRINDLEKEEP_CONFIG_DIR                where this device's keys are kept
                                        (default ~/.config/brindlekeep)
  BRINDLEKEEP_CF_ACCESS_CLIENT_ID       with the secret below, a Cloudflare
                                        Access service token
  BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET   for a server behind Cloudflare Access
  BRINDLEKEEP_RETRIES                   retries after a network fault (default
                                        3; 0 turns them off)
  BRINDLEKEEP_FALLBACK                  the file of the saved copy (--fallback)

Updates:
  Once a day, interactive commands check for a new version. Standalone installs
  update themselves; apt, dnf and Homebrew installs print the command to run.
  Checks are skipped in CI, with a token set, or when
  BRINDLEKEEP_NO_UPDATE_CHECK is set.

Everything is decrypted on this machine. The server only ever sees ciphertext.
)";

// At 60 columns a description has 20 left. `Show what one` takes 13, and with ` command` it would
// take 21, so it breaks there. The title breaks for the sake of a single column, being 61 long,
// while the heading of the Secrets section fits with 57. Two lines are wider than 60 on purpose:
// the token example, kept whole for copying, and `~/.config/brindlekeep)`, whose 22 characters
// can't be broken and so end at column 62.
const std::string kExpected60 = std::string(R"(Brindle Keep: end-to-end encrypted secrets for your
projects.

Usage:
  brindlekeep <command> [flags]
  brindlekeep <command> --help          Show what one
                                        command does and the
                                        flags it reads

Account:
  login [--server URL] [--no-browser]   Sign in through a
                                        link opened in your
                                        browser
        [--insecure]                    allow a plain
                                        http:// server
                                        (unsafe)
  logout                                Revoke this device
                                        and remove its keys
  whoami                                Show who you're
                                        signed in as
  status                                Show the account,
                                        link, project and
                                        environment that
                                        apply here
  update [--check]                      Update brindlekeep
                                        to the latest
                                        version
  completion SHELL                      Print the shell
                                        completion script
                                        for bash, zsh, fish
                                        or PowerShell

Projects:
  projects                              List projects you
                                        can see
        [--json]                        as one JSON document
  envs [--project P]                    List environments
                                        you can open
        [--json]                        as one JSON document
  link --project P --env E              Remember a project
                                        and environment for
                                        this directory
  trust EMAIL FINGERPRINT [--project P] Accept a teammate's
                                        identity key: the
                                        fingerprint they
                                        read to you must
                                        match

Secrets (use --project and --env, or a linked directory):
  secrets [--reveal]                    List secrets
        [--json]                        as one JSON document
                                        (values only with
                                        --reveal)
  get NAME                              Print one secret's
                                        value
  set NAME [VALUE] [--note TEXT]        Create or update a
                                        secret (reads the
                                        value from stdin if
                                        omitted)
                                        Prefer stdin for
                                        sensitive values:
                                        arguments show up in
                                        shell history
  unset NAME                            Delete a secret
  import [FILE] [--dry-run] [--yes]     Add or update
                                        secrets from a
                                        dotenv, JSON, shell
                                        or PowerShell file,
                                        after a plan
  export [--format FORMAT]              Print every secret
                                        as dotenv, JSON,
                                        shell or PowerShell
         [--output FILE]                write them to FILE
                                        instead, readable
                                        only by you
  inject [--input FILE] [--output FILE] Fill each {{ NAME }}
                                        of a template (stdin
                                        by default) with its
                                        secret
                                        write {{ "{{" }} for
                                        a literal {{
  run -- COMMAND [ARGS...]              Run a command with
                                        the secrets in its
                                        environment
        [--allow-dangerous]             also inject names
                                        like PATH or
                                        LD_PRELOAD that
                                        change how programs
                                        start
  ls, rm                                Short for secrets
                                        and unset

Servers and CI (no login needed):
  Make a token for a project in the dashboard, choosing
  which environments it opens, then set BRINDLEKEEP_TOKEN
  (or pass --token, which is visible to other users of the
  machine).
  With a token set, envs, secrets, get, export, inject and
  run read from the token's project:
    BRINDLEKEEP_TOKEN=)") + build::kTokenPrefix +
                                R"(... brindlekeep run --env production -- ./server
  --env can be left out when the token opens only one
  environment. Tokens can't change secrets.
  To start while the service is down, add --fallback FILE:
  what was fetched is saved there, still encrypted, and used
  when the server can't be reached.

Settings (environment variables):
  BRINDLEKEEP_SERVER                    the server to sign
                                        in to, or that a
                                        token belongs to
  BRINDLEKEEP_CONFIG_DIR                where this device's
                                        keys are kept
                                        (default
                                        ~/.config/brindlekeep)
  BRINDLEKEEP_CF_ACCESS_CLIENT_ID       with the secret
                                        below, a Cloudflare
                                        Access service token
  BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET   for a server behind
                                        Cloudflare Access
  BRINDLEKEEP_RETRIES                   retries after a
                                        network fault
                                        (default 3; 0 turns
                                        them off)
  BRINDLEKEEP_FALLBACK                  the file of the
                                        saved copy
                                        (--fallback)

Updates:
  Once a day, interactive commands check for a new version.
  Standalone installs update themselves; apt, dnf and
  Homebrew installs print the command to run. Checks are
  skipped in CI, with a token set, or when
  BRINDLEKEEP_NO_UPDATE_CHECK is set.

Everything is decrypted on this machine. The server only
ever sees ciphertext.
)";
// The widest label, `--fallback-max-age DURATION`, sets the description column to 32 for all
// flags, which leaves 48 columns at a width of 80. In the --project line, `linked` would bring the
// text to 53, so it moves down. The usage line is the table's own text and isn't built from the
// flags: it leaves out the token and fallback flags that the list below it shows.
const std::string kSecretsHelp =
    "Usage: brindlekeep secrets [--reveal] [--json] [--project P] [--env E]\n"
    "Also: ls\n"
    "\n"
    "List the secrets of an environment, their values hidden unless --reveal is\n"
    "given.\n"
    "\n"
    "Flags:\n"
    "  --reveal                      show the values instead of hiding them\n"
    "  --json                        print one JSON document instead of a table\n"
    "  --project P                   the project, by name, slug or id (default: the\n"
    "                                linked one)\n"
    "  --env E                       the environment, by name, slug or id (default:\n"
    "                                the linked one)\n"
    "  --token TOKEN                 read with this machine token instead of\n"
    "                                BRINDLEKEEP_TOKEN (visible to other users of the\n"
    "                                machine)\n"
    "  --server URL                  the server the machine token belongs to\n"
    "                                (default: BRINDLEKEEP_SERVER)\n"
    "  --insecure                    allow a plain http:// server (unsafe)\n"
    "  --fallback FILE               save what was fetched (still encrypted) to FILE,\n"
    "                                and use it when the server can't be reached\n"
    "                                (default: BRINDLEKEEP_FALLBACK)\n"
    "  --fallback-max-age DURATION   use no --fallback copy older than this, such as\n"
    "                                90m, 36h or 7d (default: 7d)\n"
    "  --offline                     use the --fallback copy without trying the\n"
    "                                server\n"
    "  -h, --help                    show this help\n"
    "\n"
    "Example:\n"
    "  brindlekeep secrets --env production\n";
// Shows a usage line that has to wrap. The first line ends after `[--output FILE]` at 59 of 60
// columns, and the rest continues at column 26, under `[--format`. The flag descriptions keep
// column 32 and get 28 columns each. A short name stands in front of the long one, as in `-q,
// --quiet`, and flags without one are not indented to match, so their dashes start in the same
// column as the short names.
const std::string kExportHelp60 = R"(Usage: brindlekeep export [--format FORMAT] [--output FILE]
                          [--allow-dangerous] [--project P]
                          [--env E]

Print every secret of an environment as dotenv, JSON, shell
or PowerShell assignments.

Flags:
  --format FORMAT               dotenv (the default), json,
                                shell or powershell
  --output FILE                 write to FILE instead of
                                standard output, replaced in
                                one step and readable only
                                by you
  --allow-dangerous             also include names like PATH
                                or LD_PRELOAD that change
                                how programs start
  --project P                   the project, by name, slug
                                or id (default: the linked
                                one)
  --env E                       the environment, by name,
                                slug or id (default: the
                                linked one)
  --token TOKEN                 read with this machine token
                                instead of BRINDLEKEEP_TOKEN
                                (visible to other users of
                                the machine)
  --server URL                  the server the machine token
                                belongs to (default:
                                BRINDLEKEEP_SERVER)
  --insecure                    allow a plain http:// server
                                (unsafe)
  --fallback FILE               save what was fetched (still
                                encrypted) to FILE, and use
                                it when the server can't be
                                reached (default:
                                BRINDLEKEEP_FALLBACK)
  --fallback-max-age DURATION   use no --fallback copy older
                                than this, such as 90m, 36h
                                or 7d (default: 7d)
  --offline                     use the --fallback copy
                                without trying the server
  -q, --quiet                   no notices of which
                                environment was used or what
                                was written; errors and
                                warnings still show
  -h, --help                    show this help

Example:
  brindlekeep export --format json --env development
)";

// getline drops the line break and gives no extra entry for the one at the end, so the size of an
// entry is the length of the line as printed. That size counts bytes, which equals columns as long
// as the help is plain ASCII.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words in order, however they are laid out.
std::string words(const std::string& text) {
  // Extraction with `>>` treats a run of blanks and line breaks as one gap, so indentation,
  // padding and wrapping disappear. `a   b` followed by an indented `c` on the next line gives `a
  // b c `. The blank at the end does no harm, because both sides of a comparison are built this
  // way.
  std::istringstream in(text);
  std::string all;
  for (std::string word; in >> word;) all += word + " ";
  return all;
}

// The comparison with the full text covers everything; the two checks after it name particular
// rules, so that a failure of one of them says what went wrong.
TEST(Help, ExactAtEightyColumnsWithTheTokenPrefix) {
  const std::string help = helpText(80);
  EXPECT_EQ(help, kExpected);
  // A tab's width depends on the terminal and its position, which would upset the columns that the
  // padding with blanks sets up.
  EXPECT_EQ(help.find('\t'), std::string::npos);
  // The prefix reaches this line in two steps: the example is inserted with a mark in it, and that
  // mark is then replaced. Finding the finished line shows that both steps ran, and in the right
  // order.
  EXPECT_NE(help.find(std::string("BRINDLEKEEP_TOKEN=") + build::kTokenPrefix + "... brindlekeep run"),
            std::string::npos);
}

// The narrower width forces breaks in places where 80 columns need none, such as the title and
// most of the short descriptions.
TEST(Help, ExactAtSixtyColumns) { EXPECT_EQ(helpText(60), kExpected60); }

// At any width every line fits, but for a command line to copy or a word longer than a line; the
// words and their order never change.
TEST(Help, FitsTheWidthKeepingEveryWord) {
  // At 1000 columns there is room for each line unbroken, so this text serves as the reference for
  // the words and their order at the narrower widths.
  const std::string wide = helpText(1000);
  std::vector<std::string> texts;
  // Filled in table order, so `texts[i]` belongs to `commandTable()[i]` in the loop below.
  for (const Command& c : commandTable()) texts.push_back(commandHelp(c, 1000));
  // The smallest width equals the description column, so the general listing has no room left for
  // descriptions there. The words must still all come out, which is what makes this width worth
  // testing.
  for (size_t width : {40, 60, 72, 80, 100, 132}) {
    // Adds the width to each failure message inside the loop, which would otherwise not say which
    // pass failed.
    SCOPED_TRACE(width);
    const std::string help = helpText(width);
    EXPECT_EQ(words(help), words(wide));
    for (const std::string& line : linesOf(help)) {
      // Recognizes the token example by its indentation of four blanks, which is also the sign by
      // which the layout leaves a line whole.
      const bool command = line.starts_with("    BRINDLEKEEP_TOKEN=");
      // Looks for a blank behind the first character that isn't one; finding none means the line
      // is a single word, which can't be broken. An empty line also counts as one word, since both
      // searches then find nothing.
      const bool oneWord = line.find(' ', line.find_first_not_of(' ')) == std::string::npos;
      // The limit is never below 60: at a width of 40 a line may still take 60 columns, because
      // the fixed description column leaves too little room, and from 60 upwards the limit is the
      // width itself. At 60 the folder line with its 62 columns passes as a single word.
      EXPECT_TRUE(line.size() <= std::max<size_t>(width, 60) || command || oneWord) << line;
    }
    for (size_t i = 0; i < commandTable().size(); ++i) {
      const std::string one = commandHelp(commandTable()[i], width);
      EXPECT_EQ(words(one), words(texts[i]));
      for (const std::string& line : linesOf(one)) {
        // The example is printed on one line at each width, so it may be longer than the limit. No
        // allowance is made for a long single word here, unlike in the general help: a flag
        // description with a word too long for its column would fail at 60.
        const bool example = line.starts_with("  brindlekeep ");
        EXPECT_TRUE(line.size() <= std::max<size_t>(width, 60) || example) << line;
      }
    }
  }
}

// Usage, alias, one sentence, the flags it reads with --help last, one example.
TEST(Help, OneCommand) {
  // Asking for the alias returns the entry of `secrets`, so the usage line shows the full name and
  // the alias appears under `Also:`.
  EXPECT_EQ(commandHelp(*findCommand("ls"), 80), kSecretsHelp);
  // Chosen at 60 columns, this one covers what the help of `secrets` at 80 doesn't: a wrapped
  // usage line and a flag of the command with a short name.
  EXPECT_EQ(commandHelp(*findCommand("export"), 60), kExportHelp60);
}

// A flag says what it does for the command at hand.
TEST(Help, FlagsInTheirCommandsWords) {
  const std::string link = commandHelp(*findCommand("link"), 80);
  // The label column is computed for each command. Here `--project P` is the widest label with 11
  // characters, so descriptions start at 16, just three blanks behind it.
  EXPECT_NE(link.find("  --project P   the project to link, by name, slug or id\n"), std::string::npos)
      << link;
  // `link` is the command that sets the linked project, so the usual default, `the linked one`,
  // would make no sense in its help.
  EXPECT_EQ(link.find("linked one"), std::string::npos) << link;
  // With `login`, --server names the server to sign in to; in the help of `secrets` the same flag
  // is described as the server a token belongs to. The text therefore has to depend on the command
  // as well as the flag.
  EXPECT_NE(commandHelp(*findCommand("login"), 80)
                .find("  --server URL   the server to sign in to (default: BRINDLEKEEP_SERVER)\n"),
            std::string::npos);
  // The general wording is still used where a command has none of its own. A width of 200 keeps
  // the phrase on one line; at 80 it is broken after `the`, and the search would miss it.
  EXPECT_NE(commandHelp(*findCommand("secrets"), 200).find("(default: the linked one)"), std::string::npos);
}

}  // namespace
}  // namespace bk::frontend
