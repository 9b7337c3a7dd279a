/*
 * Holds the program's commands and flags as constant tables and answers lookups in them. A
 * command's row says what access it needs, which handler runs it and what its help says; it names
 * its flags as text, and flagsOf turns those names into rows of the flag table. That join is by
 * name, so a flag has to be in the flag table before a command can list it. The tables have static
 * storage, so the spans and pointers handed out stay valid while the program runs.
 */
#include "frontend/command_table.h"

#include <algorithm>
#include <chrono>

#include "buildinfo/version.h"
#include "commands/commands.h"
#include "frontend/completion.h"
#include "frontend/help.h"
#include "frontend/status.h"
#include "frontend/whoami.h"
#include "selfupdate/command.h"
#include "session/signin.h"

namespace bk::frontend {
namespace {

using cmdline::Args;
using cmdline::flagOn;
using cmdline::flagValue;
using cmdline::Takes;
using session::Session;

// The type carries the unit, so session::login receives two seconds and not a bare number.
constexpr std::chrono::seconds kSignInPollInterval{2};

// Turns the sign-in flags into the options of session::login and returns its result unchanged. It
// takes no Session, because its row in the table is open to anyone: this is the command that signs
// a device in.
Status login(const Args& args, const Streams& io) {
  const std::string server = flagValue(args, "server");
  // Without --no-browser the browser is opened; with it the step is skipped. --insecure goes
  // through plainHttpWhen, so plain http is asked for only when the flag is on.
  return session::login(
      io.out, {.server = server,
               .browser = flagOn(args, "no-browser") ? session::Browser::skip : session::Browser::open,
               .plainHttp = session::plainHttpWhen(flagOn(args, "insecure")),
               .pollInterval = kSignInPollInterval});
}

// Ignores the arguments and writes one line, the program name and the version, to standard output.
// The unnamed parameter is there to match the handler type that the table's `plain` field expects.
Status printVersion(const Args&, const Streams& io) {
  io.out << "brindlekeep " << buildinfo::version() << "\n";
  return ok();
}

// Adapts the command to the handler form of the table, which passes all the streams, by handing on
// only the one the command writes to. unsetSecret below does the same with two streams, and the
// lambdas in the table do it in place.
Status listSecrets(Session& s, const Args& a, const Streams& io) {
  return commands::listSecrets(s, a, io.out);
}
Status unsetSecret(Session& s, const Args& a, const Streams& io) {
  return commands::unsetSecret(s, a, io.out, io.err);
}

// Each row gives the parser's spec (long name, whether a value follows, and for `quiet` and `help`
// a one-letter form), the placeholder shown for the value, the help text, and for `format` the
// accepted values separated by spaces. Flags that take no value have an empty placeholder. Names
// have to be unique, because findFlag returns the first match. A text here serves every command
// that lists the flag, unless the command brings its own through flagTexts.
constexpr Flag kFlags[] = {
    {{"project", Takes::value}, "P", "the project, by name, slug or id (default: the linked one)"},
    {{"env", Takes::value}, "E", "the environment, by name, slug or id (default: the linked one)"},
    {{"reveal", Takes::nothing}, "", "show the values instead of hiding them"},
    {{"json", Takes::nothing}, "", "print one JSON document instead of a table"},
    {{"note", Takes::value}, "TEXT", "a note kept with the secret; an empty one removes it"},
    {{"format", Takes::value},
     "FORMAT",
     "dotenv (the default), json, shell or powershell",
     "dotenv json shell powershell"},
    {{"input", Takes::value}, "FILE", "read the template from FILE instead of standard input"},
    {{"output", Takes::value},
     "FILE",
     "write to FILE instead of standard output, replaced in one step and readable only by you"},
    {{"allow-dangerous", Takes::nothing},
     "",
     "also include names like PATH or LD_PRELOAD that change how programs start"},
    {{"watch", Takes::nothing},
     "",
     "restart the command when its secrets change; keeps the session in memory while the command runs"},
    {{"watch-interval", Takes::value},
     "DURATION",
     "how often --watch checks the secrets (default 60s, at least 5s)"},
    {{"watch-grace", Takes::value},
     "DURATION",
     "how long --watch waits for the command to stop before it kills it (default 10s)"},
    {{"dry-run", Takes::nothing}, "", "show what would change and write nothing"},
    {{"yes", Takes::nothing}, "", "write without asking; needed when standard input is not a terminal"},
    {{"no-browser", Takes::nothing}, "", "print the sign-in link instead of opening a browser"},
    {{"check", Takes::nothing}, "", "only say whether a newer version exists"},
    {{"token", Takes::value},
     "TOKEN",
     "read with this machine token instead of BRINDLEKEEP_TOKEN (visible to other users of the machine)"},
    {{"server", Takes::value},
     "URL",
     "the server the machine token belongs to (default: BRINDLEKEEP_SERVER)"},
    {{"insecure", Takes::nothing}, "", "allow a plain http:// server (unsafe)"},
    {{"fallback", Takes::value},
     "FILE",
     "save what was fetched (still encrypted) to FILE, and use it when the server can't be reached "
     "(default: BRINDLEKEEP_FALLBACK)"},
    {{"fallback-max-age", Takes::value},
     "DURATION",
     "use no --fallback copy older than this, such as 90m, 36h or 7d (default: 7d)"},
    {{"offline", Takes::nothing}, "", "use the --fallback copy without trying the server"},
    {{"quiet", Takes::nothing, "q"},
     "",
     "no notices of which environment was used or what was written; errors and warnings still show"},
    {{"help", Takes::nothing, "h"}, "", "show this help"},
};

// Short names for the access levels used in the rows below. In those rows kAnyone goes with a
// `plain` handler, which gets no Session, and the other two go with `withSession`; a change of
// access therefore usually means a change of handler too. Rows in Section::hidden have no
// `listing` text, while the others carry the lines for the command list, with their columns
// aligned by hand.
constexpr Access kAnyone = Access::anyone;
constexpr Access kSignedIn = Access::signedIn;
// For commands that read and can also work with a machine token. Each row with this access lists
// `token`, `server` and `insecure`, and no kSignedIn row does, so keep the access and the flags in
// step. For example, `secrets` is a kReader row and has all three, while `set`, which writes,
// needs a signed-in user and has none.
constexpr Access kReader = Access::signedInOrToken;

// clang-format off
constexpr Command kCommands[] = {
    {.name = "help", .aliases = {"--help", "-h"}, .access = kAnyone, .plain = printHelp,
     .section = Section::hidden,
     .usage = "help [COMMAND]",
     .summary = "Show the list of commands, or what one command does and the flags it reads.",
     .example = "brindlekeep help run",
     .operands = Operands::commandName},
    {.name = "version", .aliases = {"--version"}, .access = kAnyone, .plain = printVersion,
     .section = Section::hidden,
     .usage = "version",
     .summary = "Print the version of this program.",
     .example = "brindlekeep version"},

    {.name = "login", .access = kAnyone, .plain = login, .section = Section::account,
     .listing =
     "  login [--server URL] [--no-browser]   Sign in through a link opened in your browser\n"
     "        [--insecure]                    allow a plain http:// server (unsafe)\n",
     .usage = "login [--server URL] [--no-browser] [--insecure]",
     .summary = "Sign this device in through a link you approve in your browser; your keys are then kept "
                "on this device, readable only by you.",
     .flags = {"server", "no-browser", "insecure"},
     .flagTexts = {{{"server", "the server to sign in to (default: BRINDLEKEEP_SERVER)"}}},
     .example = "brindlekeep login --no-browser"},
    {.name = "logout", .access = kAnyone,
     .plain = [](const Args&, const Streams& io) { return session::logout(io.out); },
     .section = Section::account,
     .listing =
     "  logout                                Revoke this device and remove its keys\n",
     .usage = "logout",
     .summary = "Revoke this device's sign-in on the server and remove its keys from this device.",
     .example = "brindlekeep logout"},
    {.name = "whoami", .access = kReader,
     .withSession = [](Session& s, const Args& a, const Streams& io) { return whoami(s, a, io.out); },
     .section = Section::account,
     .listing =
     "  whoami                                Show who you're signed in as\n",
     .usage = "whoami [--json]",
     .summary = "Show who you're signed in as and on which server, or which machine token is in use.",
     .flags = {"json", "token", "server", "insecure"},
     .example = "brindlekeep whoami"},
    {.name = "status", .access = kAnyone,
     .plain = [](const Args& a, const Streams& io) { return status(a, io.out); },
     .section = Section::account,
     .listing =
     "  status                                Show the account, link, project and environment that apply here\n",
     .usage = "status [--json]",
     .summary = "Show what applies in this directory: the account or machine token and its server, the link "
                "file with the project and environment it names, and which BRINDLEKEEP_ variables are set.",
     .flags = {"json", "token", "server", "insecure"},
     .example = "brindlekeep status"},
    {.name = "update", .access = kAnyone,
     .plain = [](const Args& a, const Streams& io) { return selfupdate::updateCommand(a, io.out); },
     .section = Section::account,
     .listing =
     "  update [--check]                      Update brindlekeep to the latest version\n",
     .usage = "update [--check]",
     .summary = "Update brindlekeep to the latest signed release, or print the command that does it for "
                "apt, dnf and Homebrew installs.",
     .flags = {"check"},
     .example = "brindlekeep update --check"},
    {.name = "completion", .access = kAnyone, .plain = printCompletion, .section = Section::account,
     .listing =
     "  completion SHELL                      Print the shell completion script for bash, zsh, fish or PowerShell\n",
     .usage = "completion bash|zsh|fish|powershell",
     .summary = "Print a script that completes brindlekeep's commands, flags and --format values in the "
                "shell named; load it from the shell's startup file.",
     .example = "brindlekeep completion bash > ~/.local/share/bash-completion/completions/brindlekeep",
     .operands = Operands::choices, .choices = "bash zsh fish powershell"},

    {.name = "projects", .access = kSignedIn,
     .withSession = [](Session& s, const Args& a, const Streams& io) { return commands::listProjects(s, a, io.out); },
     .section = Section::projects,
     .listing =
     "  projects                              List projects you can see\n"
     "        [--json]                        as one JSON document\n",
     .usage = "projects [--json]",
     .summary = "List the projects you can see, with their workspace and your role.",
     .flags = {"json"},
     .example = "brindlekeep projects"},
    {.name = "envs", .access = kReader,
     .withSession = [](Session& s, const Args& a, const Streams& io) {
       // Only standard output is handed on. The row lists no fallback flags, unlike `secrets` or
       // `get`, so a saved copy is not offered for listing environments.
       return commands::listEnvironments(s, a, io.out);
     },
     .section = Section::projects,
     .listing =
     "  envs [--project P]                    List environments you can open\n"
     "        [--json]                        as one JSON document\n",
     .usage = "envs [--project P] [--json]",
     .summary = "List the environments of a project that you can open.",
     .flags = {"project", "json", "token", "server", "insecure"},
     .example = "brindlekeep envs --project web-app"},
    {.name = "link", .access = kSignedIn,
     .withSession = [](Session& s, const Args& a, const Streams& io) { return commands::link(s, a, io.out); },
     .section = Section::projects,
     .listing =
     "  link --project P --env E              Remember a project and environment for this directory\n",
     .usage = "link --project P --env E",
     .summary = "Remember a project and environment for this directory and the ones below it, in "
                ".brindlekeep.json.",
     .flags = {"project", "env"},
     .flagTexts = {{{"project", "the project to link, by name, slug or id"},
                    {"env", "the environment to link, by name, slug or id"}}},
     .example = "brindlekeep link --project web-app --env development"},
    {.name = "trust", .access = kSignedIn,
     .withSession = [](Session& s, const Args& a, const Streams& io) { return commands::trust(s, a, io.out); },
     .section = Section::projects,
     .listing =
     "  trust EMAIL FINGERPRINT [--project P] Accept a teammate's identity key: the fingerprint they read to you must match\n",
     .usage = "trust EMAIL FINGERPRINT [--project P]",
     .summary = "Accept a teammate's new identity key: the fingerprint they read to you must match the one "
                "the server shows.",
     .flags = {"project"},
     .example = "brindlekeep trust mate@example.com ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345-6789"},

    {.name = "secrets", .aliases = {"ls"}, .access = kReader, .withSession = listSecrets,
     .section = Section::secrets,
     .listing =
     "  secrets [--reveal]                    List secrets\n"
     "        [--json]                        as one JSON document (values only with --reveal)\n",
     .usage = "secrets [--reveal] [--json] [--project P] [--env E]",
     .summary = "List the secrets of an environment, their values hidden unless --reveal is given.",
     .flags = {"reveal", "json", "project", "env", "token", "server", "insecure", "fallback", "fallback-max-age",
               "offline"},
     .example = "brindlekeep secrets --env production"},
    {.name = "get", .access = kReader,
     .withSession = [](Session& s, const Args& a, const Streams& io) { return commands::getSecret(s, a, io.out); },
     .section = Section::secrets,
     .listing =
     "  get NAME                              Print one secret's value\n",
     .usage = "get NAME [--project P] [--env E]",
     .summary = "Print one secret's value, exactly as stored, with one line end.",
     .flags = {"project", "env", "token", "server", "insecure", "fallback", "fallback-max-age", "offline"},
     .example = "brindlekeep get DATABASE_URL --env production"},
    {.name = "set", .access = kSignedIn,
     .withSession = [](Session& s, const Args& a, const Streams& io) {
       // Standard input is passed because VALUE may be left out, in which case the value is read
       // from there. In the example, `set API_KEY --note ... < api-key.txt` has a name but no
       // VALUE, so the secret stays out of the argument list.
       return commands::setSecret(s, a, io.in, io.out, io.err);
     },
     .section = Section::secrets,
     .listing =
     "  set NAME [VALUE] [--note TEXT]        Create or update a secret (reads the value from stdin if omitted)\n"
     "                                        Prefer stdin for sensitive values: arguments show up in shell history\n",
     .usage = "set NAME [VALUE] [--note TEXT] [--project P] [--env E]",
     .summary = "Create or update a secret; without VALUE the value is read from standard input, which keeps "
                "it out of your shell history.",
     .flags = {"note", "project", "env", "quiet"},
     .example = "brindlekeep set API_KEY --note \"from the dashboard\" < api-key.txt"},
    {.name = "unset", .aliases = {"rm"}, .access = kSignedIn, .withSession = unsetSecret,
     .section = Section::secrets,
     .listing =
     "  unset NAME                            Delete a secret\n",
     .usage = "unset NAME [--project P] [--env E]",
     .summary = "Delete a secret.",
     .flags = {"project", "env", "quiet"},
     .example = "brindlekeep unset OLD_API_KEY"},
    {.name = "import", .access = kSignedIn,
     .withSession = [](Session& s, const Args& a, const Streams& io) {
       // Standard input is passed because the source may be `-` or no FILE at all. The row
       // replaces the shared text of `format`, since the default here depends on the file name: a
       // .json file is read as json, a .ps1 file as powershell, and others as dotenv.
       return commands::importSecrets(s, a, io.in, io.out, io.err);
     },
     .section = Section::secrets,
     .listing =
     "  import [FILE] [--dry-run] [--yes]     Add or update secrets from a dotenv, JSON, shell or PowerShell file, after a plan\n",
     .usage = "import [FILE] [--format FORMAT] [--dry-run] [--yes] [--project P] [--env E]",
     .summary = "Add and update secrets from a file (standard input without FILE or with -) in dotenv, "
                "JSON, shell or PowerShell form, after a plan of what is added, changed and already the same.",
     .flags = {"format", "dry-run", "yes", "project", "env", "quiet"},
     .flagTexts = {{{"format",
                    "dotenv, json, shell or powershell (default: json for a .json file, powershell for a .ps1 "
                    "file, else dotenv)"}}},
     .example = "brindlekeep import .env --env development --dry-run",
     .operands = Operands::file},
    {.name = "export", .access = kReader,
     .withSession = [](Session& s, const Args& a, const Streams& io) {
       // The two streams stay separate because standard output carries the exported secrets when
       // no --output is given; other text mixed into it would end up in the dotenv or JSON that a
       // caller reads.
       return commands::exportSecrets(s, a, io.out, io.err);
     },
     .section = Section::secrets,
     .listing =
     "  export [--format FORMAT]              Print every secret as dotenv, JSON, shell or PowerShell\n"
     "         [--output FILE]                write them to FILE instead, readable only by you\n",
     .usage = "export [--format FORMAT] [--output FILE] [--allow-dangerous] [--project P] [--env E]",
     .summary = "Print every secret of an environment as dotenv, JSON, shell or PowerShell assignments.",
     .flags = {"format", "output", "allow-dangerous", "project", "env", "token", "server", "insecure",
               "fallback", "fallback-max-age", "offline", "quiet"},
     .example = "brindlekeep export --format json --env development"},
    {.name = "inject", .access = kReader,
     .withSession = [](Session& s, const Args& a, const Streams& io) {
       // Gets all three streams: the template comes from standard input unless --input names a
       // file, and the filled text goes to standard output unless --output does, which leaves
       // standard error for anything else.
       return commands::injectSecrets(s, a, io.in, io.out, io.err);
     },
     .section = Section::secrets,
     .listing =
     "  inject [--input FILE] [--output FILE] Fill each {{ NAME }} of a template (stdin by default) with its secret\n"
     "                                        write {{ \"{{\" }} for a literal {{\n",
     .usage = "inject [--input FILE] [--output FILE] [--project P] [--env E]",
     .summary = "Fill each {{ NAME }} of a template with the value of that secret, byte for byte; write "
                "{{ \"{{\" }} for a literal {{.",
     .flags = {"input", "output", "project", "env", "token", "server", "insecure", "fallback",
               "fallback-max-age", "offline", "quiet"},
     .example = "brindlekeep inject --input config.tmpl --output config.yaml --env production"},
    {.name = "run", .access = kReader,
     .withSession = [](Session& s, const Args& a, const Streams& io) { return commands::runCommand(s, a, io.err); },
     .section = Section::secrets,
     .listing =
     "  run -- COMMAND [ARGS...]              Run a command with the secrets in its environment\n"
     "        [--allow-dangerous]             also inject names like PATH or LD_PRELOAD that change how programs start\n",
     .usage = "run [--allow-dangerous] [--watch] [--watch-interval DURATION] [--watch-grace DURATION] [--project P] "
              "[--env E] [--fallback FILE] -- COMMAND [ARGS...]",
     .summary = "Run a command with the secrets in its environment and leave with its exit status (127 when "
                "it cannot be found, 126 when it cannot be started).",
     .flags = {"allow-dangerous", "watch", "watch-interval", "watch-grace", "project", "env", "token", "server",
               "insecure", "fallback", "fallback-max-age", "offline", "quiet"},
     .example = "brindlekeep run --env production --fallback /var/lib/app/secrets.copy -- ./server",
     .operands = Operands::program},
};
// clang-format on

// The parser's view of kFlags, built once.
constexpr std::array<cmdline::FlagSpec, std::size(kFlags)> kFlagSpecs = [] {
  // Filled in a local array and returned, because the constant cannot be assigned to afterwards.
  // The size comes from kFlags and the specs keep its order, so entry `i` here describes the same
  // flag as kFlags[i], and a new row there needs no change here.
  std::array<cmdline::FlagSpec, std::size(kFlags)> specs{};
  for (size_t i = 0; i < std::size(kFlags); ++i) specs[i] = kFlags[i].spec;
  return specs;
}();

}  // namespace

std::span<const Command> commandTable() { return kCommands; }

std::span<const Flag> flagTable() { return kFlags; }

// Picks the wording of a flag for one command: the command's own text if it has one, otherwise the
// shared text. For `login`, `server` reads "the server to sign in to"; for `whoami`, which has no
// text of its own, it reads "the server the machine token belongs to".
std::string_view flagSummary(const Command& command, const Flag& flag) {
  for (const FlagText& own : command.flagTexts) {
    // Slots that a command leaves unfilled have an empty name and are skipped, so they can never
    // supply an empty summary.
    if (!own.flag.empty() && own.flag == flag.spec.name) return own.summary;
  }
  return flag.summary;
}

std::span<const cmdline::FlagSpec> knownFlags() { return kFlagSpecs; }

// Searches the rows in order and returns the first that answers to the word, or null when none
// does. Matching is left to answersTo, so no second copy of the name rules is kept here; a name
// shared by two rows would reach only the earlier one.
const Command* findCommand(std::string_view command) {
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const Command& c) { return c.answersTo(command); });
  // The end of the array is not a row and must not be dereferenced, so it is turned into null.
  return found == std::end(kCommands) ? nullptr : found;
}

// Takes the long name without dashes, such as "quiet"; the one-letter form "q" is not compared and
// gives null. Callers have to test the result unless the name is known to be in the table.
const Flag* findFlag(std::string_view name) {
  const auto found =
      std::find_if(std::begin(kFlags), std::end(kFlags), [&](const Flag& f) { return f.spec.name == name; });
  return found == std::end(kFlags) ? nullptr : found;
}

// Gives the flags a command reads, in the order its row lists them, with `help` last. For
// `projects` that is `json`, `help`; for `logout`, which lists none, just `help`. The pointers
// refer to rows of kFlags, so they do not depend on the command or the vector staying alive.
std::vector<const Flag*> flagsOf(const Command& command) {
  std::vector<const Flag*> flags;
  for (std::string_view name : command.flags) {
    // Empty names are unused slots. Any other name is looked up without a test, so one that is
    // missing from kFlags would put a null pointer in the result; add the flag there before naming
    // it in a command.
    if (!name.empty()) flags.push_back(findFlag(name));
  }
  // Added here for every command, so no row lists it; a row that did would show it twice.
  flags.push_back(findFlag("help"));
  return flags;
}

}  // namespace bk::frontend
