/*
 * Builds tab-completion scripts as text from commandTable() and flagTable(), so a new command or
 * flag reaches each shell without an edit here. printCompletion checks the arguments, resolves the
 * shell with shellNamed and writes what completionScript returns. Each generator collects shell
 * code in strings while walking the tables; bash, zsh and PowerShell then put it in place of
 * @MARK@ words in a fixed script, while fish fills one mark and appends its rules after it. Names
 * and fixed values go in without escaping and must stay plain words; summaries are free text and
 * pass through the quoting helpers.
 */
#include "frontend/completion.h"

#include <vector>

#include "frontend/help.h"
#include "text/quote.h"

namespace bk::frontend {
namespace {

using cmdline::Takes;

bool isDashed(std::string_view name) { return name.starts_with("-"); }

bool takesFile(const Flag& f) { return f.valueName == "FILE"; }

// A template because callers pass vectors of std::string as well as of std::string_view. The
// separator is left out while the result is still empty, so {"a", "b"} with ", " gives "a, b" and
// an empty list gives an empty string.
template <class Words>
std::string join(const Words& words, std::string_view separator) {
  std::string joined;
  for (std::string_view w : words) joined.append(joined.empty() ? "" : separator).append(w);
  return joined;
}

// Every name a command answers to, without the dashed forms ("--help") unless asked for.
enum class Dashed { leave, only };
// The order is that of the table, with each command's aliases right after its name. names()
// returns a temporary vector, but the views copied from it point at the table's text and stay
// valid once it is gone.
std::vector<std::string_view> commandWords(Dashed dashed) {
  std::vector<std::string_view> words;
  for (const Command& c : commandTable()) {
    for (std::string_view n : c.names()) {
      // Both sides are bools: for Dashed::only the dashed names pass, for Dashed::leave the
      // others, so the two calls together cover every name exactly once.
      if (isDashed(n) == (dashed == Dashed::only)) words.push_back(n);
    }
  }
  return words;
}

// The names come back bare, as the flag table holds them; the bash and fish generators put the two
// dashes in front. A script needs this list to know that the word after such a flag is its value
// and not an operand.
std::vector<std::string_view> valueFlagForms() {
  std::vector<std::string_view> forms;
  for (const Flag& f : flagTable()) {
    if (f.spec.takes == Takes::value) forms.push_back(f.spec.name);
  }
  return forms;
}

std::string longForm(const Flag& f) { return "--" + std::string(f.spec.name); }

// ---- bash ----

constexpr std::string_view kBashHead =
    R"(# bash completion for brindlekeep, written by `brindlekeep completion bash`.
# Load it with `source <(brindlekeep completion bash)` in ~/.bashrc, or install it as
# brindlekeep in a bash-completion completions directory.

_brindlekeep_files() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

# The program a command starts and its arguments, from word $1 on.
_brindlekeep_program() {
    if declare -F _command_offset >/dev/null; then
        _command_offset "$1"
    elif ((COMP_CWORD == $1)); then
        mapfile -t COMPREPLY < <(compgen -c -- "$cur")
    else
        _brindlekeep_files
    fi
}

_brindlekeep() {
    local cur=${COMP_WORDS[COMP_CWORD]} command=${COMP_WORDS[1]}
    local i word value= operands=0
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '@DASHED@' -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W '@COMMANDS@' -- "$cur")
        fi
        return
    fi
    # With the default COMP_WORDBREAKS, --flag=value arrives as three words.
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == = ]]; then value=${COMP_WORDS[i - 1]}; continue; fi
        if [[ -n $value ]]; then value=; continue; fi
        case $word in
        --)
            case $command in
@PROGRAMS@            esac
            return ;;
        @VALUEFLAGS@) value=$word ;;
        -*) ;;
        *) operands=$((operands + 1)) ;;
        esac
    done
    if [[ $cur == = ]]; then value=${COMP_WORDS[COMP_CWORD - 1]}; cur=; fi
    if [[ -n $value ]]; then
        case $value in
@VALUES@        esac
        return
    fi
    if [[ $cur == -* ]]; then
        case $command in
@FLAGS@        esac
        return
    fi
    ((operands == 0)) || return
    case $command in
@OPERANDS@    esac
}

complete -F _brindlekeep brindlekeep
)";

// The words land between single quotes as they are, so a quote in one would end the string early.
// The "--" before $cur keeps compgen from reading a half-typed flag such as --pr as an option of
// its own.
std::string bashWords(std::string_view words) {
  return "mapfile -t COMPREPLY < <(compgen -W '" + std::string(words) + "' -- \"$cur\")";
}

// One pattern of a `case` whose `case` line is indented by `indent`.
std::string bashCase(std::string_view indent, const Command& c, std::string_view action) {
  return std::string(indent) + join(c.names(), " | ") + ") " + std::string(action) + " ;;\n";
}

// Replaces the first occurrence only, so each mark may stand once in a script. If the mark is
// absent, find returns npos and replace throws std::out_of_range, so a mark renamed in the script
// has to be renamed in the call too.
void fill(std::string& script, std::string_view mark, std::string_view text) {
  script.replace(script.find(mark), mark.size(), text);
}

// Four groups of case arms are gathered in one walk or two, then placed together. Each indent
// passed to bashCase matches the depth of its mark in the script, and each arm ends in a line feed
// because the mark is followed directly by the closing esac.
std::string bashScript() {
  std::string programs, values, flags, operands;
  for (const Command& c : commandTable()) {
    // The expression $((i + 1)) is left for bash to work out: i is then the index of "--" in
    // COMP_WORDS. With "--" as word 2, the program starts at word 3, which is what
    // _brindlekeep_program expects as $1.
    if (c.operands == Operands::program)
      programs += bashCase("            ", c, "_brindlekeep_program $((i + 1))");
    if (c.operands == Operands::commandName)
      operands += bashCase("    ", c, bashWords(join(commandWords(Dashed::leave), " ")));
    if (c.operands == Operands::choices) operands += bashCase("    ", c, bashWords(c.choices));
    if (c.operands == Operands::file) operands += bashCase("    ", c, "_brindlekeep_files");
    // Every command gets an arm here, whatever its operands, since flagsOf includes --help for all
    // of them. Only long forms are offered.
    std::vector<std::string> forms;
    for (const Flag* f : flagsOf(c)) forms.push_back(longForm(*f));
    flags += bashCase("        ", c, bashWords(join(forms, " ")));
  }
  std::vector<std::string> fileFlags;
  for (const Flag& f : flagTable()) {
    // A flag whose value is neither from a fixed list nor a file gets no arm. The script's case
    // then matches nothing and returns, so the user types the value without suggestions.
    if (!f.choices.empty()) values += "        " + longForm(f) + ") " + bashWords(f.choices) + " ;;\n";
    if (takesFile(f)) fileFlags.push_back(longForm(f));
  }
  // All file flags share one arm. Without this check an empty list would write an arm with no
  // pattern, which bash rejects as a syntax error for the whole script.
  if (!fileFlags.empty()) {
    values += "        " + join(fileFlags, " | ") + ") _brindlekeep_files ;;\n";
  }
  // These become one pattern, "--a | --b", in the loop that counts operands. Its arm has to stay
  // ahead of the "-*" arm, which would match the same words and let the following value be counted
  // as an operand.
  std::vector<std::string> valueForms;
  for (std::string_view name : valueFlagForms()) valueForms.push_back("--" + std::string(name));

  std::string script(kBashHead);
  fill(script, "@DASHED@", join(commandWords(Dashed::only), " "));
  fill(script, "@COMMANDS@", join(commandWords(Dashed::leave), " "));
  fill(script, "@PROGRAMS@", programs);
  fill(script, "@VALUEFLAGS@", join(valueForms, " | "));
  fill(script, "@VALUES@", values);
  fill(script, "@FLAGS@", flags);
  fill(script, "@OPERANDS@", operands);
  return script;
}

// ---- zsh ----

// A text inside single quotes.
std::string singleQuotedForZsh(std::string_view text) {
  // Nothing can be escaped inside zsh's single quotes, so a quote closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// The explanation of an _arguments option, inside its square brackets.
std::string bracketed(std::string_view text) {
  // An unescaped ] in a summary would end the explanation early, and _arguments would read the
  // rest as part of the option's syntax. This escaping comes first; the shell quoting is put
  // around its result.
  std::string out = "[";
  for (char ch : text) {
    if (ch == '[' || ch == ']' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "]";
}

// Returns one argument for _arguments, already quoted for the shell. The summary is the command's
// own where it has one, so the same flag can be explained differently under two commands.
std::string zshOption(const Command& c, const Flag& f) {
  const std::string_view summary = flagSummary(c, f);
  if (f.spec.name == "help") {
    // Help ends the line: nothing else is offered after it.
    return "'(- *)'{-" + std::string(f.spec.shortName) + "," + longForm(f) + "}" +
           singleQuotedForZsh(bracketed(summary));
  }
  // The braces stay outside the quotes so that zsh expands them: {-x,--long}'[text]' turns into
  // two arguments, -x[text] and --long[text]. Inside quotes it would be one option with braces in
  // its name.
  if (!f.spec.shortName.empty()) {
    return "{-" + std::string(f.spec.shortName) + "," + longForm(f) + "}" +
           singleQuotedForZsh(bracketed(summary));
  }
  std::string spec = longForm(f);
  if (f.spec.takes == Takes::value) {
    // The "=" lets the value follow either after an equals sign or as the next word. The flag's
    // name then serves as the message for the value, and the last part says what to offer: a flag
    // "kind" with choices "a b" gives --kind=[text]:kind:(a b).
    spec += "=" + bracketed(summary) + ":" + std::string(f.spec.name) + ":";
    if (!f.choices.empty()) {
      spec += "(" + std::string(f.choices) + ")";
    } else if (takesFile(f)) {
      spec += "_files";
    } else {
      spec += " ";  // a message, no candidates
    }
  } else {
    spec += bracketed(summary);
  }
  return singleQuotedForZsh(spec);
}

// Writes array elements of the form 'name:summary', which _describe splits at the first colon.
// Names hold no colon, so one inside a summary does no harm. An alias gets its own line with the
// summary of its command.
std::string zshDescribed(Dashed dashed) {
  std::string list;
  for (const Command& c : commandTable()) {
    for (std::string_view n : c.names()) {
      if (isDashed(n) != (dashed == Dashed::only)) continue;
      list += "    " + singleQuotedForZsh(std::string(n) + ":" + std::string(shortSummary(c))) + "\n";
    }
  }
  return list;
}

// The text must begin with #compdef, since compinit looks for it on the first line. Words are
// shifted by one before the case so that _arguments sees the command as word 1 and counts operands
// from there. The closing test tells the two ways of loading apart: autoloaded from $fpath, the
// file's body runs as the function _brindlekeep and must complete at once; sourced, it only
// registers itself.
constexpr std::string_view kZshHead = R"(#compdef brindlekeep
# zsh completion for brindlekeep, written by `brindlekeep completion zsh`.
# Load it with `source <(brindlekeep completion zsh)` in ~/.zshrc after compinit, or install
# it as _brindlekeep in a directory of $fpath.

_brindlekeep() {
  local -a commands dashed
  commands=(
@COMMANDS@  )
  dashed=(
@DASHED@  )
  if (( CURRENT == 2 )); then
    if [[ $PREFIX == -* ]]; then
      _describe -t commands 'brindlekeep command' dashed
    else
      _describe -t commands 'brindlekeep command' commands
    fi
    return
  fi
  local command=$words[2] dashes
  shift words
  (( CURRENT-- ))
  case $command in
@CASES@  esac
}

if [[ $funcstack[1] == _brindlekeep ]]; then
  _brindlekeep "$@"
else
  compdef _brindlekeep brindlekeep
fi
)";

// Builds one case arm: the handling of "--" where the command starts a program, then a single
// _arguments call. Each option is preceded by a backslash and a line feed, so the call stays one
// command however many flags there are.
std::string zshCase(const Command& c) {
  std::string text = "    (" + join(c.names(), "|") + ")\n";
  if (c.operands == Operands::program) {
    // The (i) subscript gives the index of "--", or one past the end when there is none, so the
    // test holds only with the cursor beyond it. For the words "cmd -- ls x" with CURRENT 4,
    // dashes is 2; after the shift the words are "ls x" with CURRENT 2, and _normal completes ls
    // as if typed alone.
    text +=
        "      dashes=${words[(i)--]}\n"
        "      if (( dashes < CURRENT )); then\n"
        "        shift $dashes words\n"
        "        (( CURRENT -= dashes ))\n"
        "        _normal\n"
        "        return\n"
        "      fi\n";
  }
  text += "      _arguments -S";
  for (const Flag* f : flagsOf(c)) text += " \\\n        " + zshOption(c, *f);
  // The leading "1:" ties the candidates to the first operand; later ones get no suggestions.
  if (c.operands == Operands::commandName) {
    text += " \\\n        '1:command:(" + join(commandWords(Dashed::leave), " ") + ")'";
  } else if (c.operands == Operands::choices) {
    text += " \\\n        " +
            singleQuotedForZsh("1:" + std::string(c.name) + ":(" + std::string(c.choices) + ")");
  } else if (c.operands == Operands::file) {
    text += " \\\n        '1:file:_files'";
  } else {
    // Reached for Operands::none and, before the "--", for Operands::program. The spec accepts any
    // number of operands, and its action of a single space means that no candidates are produced.
    text += " \\\n        '*: : '";
  }
  return text + "\n      ;;\n";
}

std::string zshScript() {
  std::string cases;
  for (const Command& c : commandTable()) cases += zshCase(c);
  std::string script(kZshHead);
  fill(script, "@COMMANDS@", zshDescribed(Dashed::leave));
  fill(script, "@DASHED@", zshDescribed(Dashed::only));
  fill(script, "@CASES@", cases);
  return script;
}

// ---- fish ----

std::string singleQuotedForFish(std::string_view text) {
  // Within single quotes fish treats a backslash as an escape before a quote or another backslash,
  // so both are escaped in place. The zsh form, which closes and reopens the string, is not
  // needed.
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "'";
}

// The helper functions have to be defined here, ahead of the rules that name them in their -n
// conditions. They read the words before the cursor, where word 1 is the program and word 2 the
// command, hence the slices from 3. The last line turns file names off for the whole program, so
// rules that want them must ask with -F.
constexpr std::string_view kFishHead =
    R"(# fish completion for brindlekeep, written by `brindlekeep completion fish`.
# Load it with `brindlekeep completion fish | source`, or install it as brindlekeep.fish in
# ~/.config/fish/completions.

function __brindlekeep_needs_command
    test (count (commandline -opc)) -eq 1
end

# Whether the command typed is one of the arguments.
function __brindlekeep_using
    set -l words (commandline -opc)
    set -q words[2]; and contains -- $words[2] $argv
end

# Whether no operand follows the command yet; flags and their values are not operands.
function __brindlekeep_no_operand
    set -l value 0
    for word in (commandline -opc)[3..-1]
        if test $value -eq 1
            set value 0
        else if contains -- $word @VALUEFLAGS@
            set value 1
        else if not string match -q -- '-*' $word
            return 1
        end
    end
end

function __brindlekeep_after_dashes
    contains -- -- (commandline -opc)[3..-1]
end

# The program after "--" and its arguments, completed as if typed alone.
function __brindlekeep_program
    set -l words (commandline -opc)
    set -l dashes (contains -i -- -- $words)
    complete -C (string join -- ' ' (string escape -- $words[(math $dashes + 1)..-1]) (commandline -ct))
end

complete -c brindlekeep -f
)";

std::string fishScript() {
  std::string script(kFishHead);
  std::vector<std::string> valueForms;
  for (std::string_view name : valueFlagForms()) valueForms.push_back("--" + std::string(name));
  fill(script, "@VALUEFLAGS@", join(valueForms, " "));

  const std::string prefix = "complete -c brindlekeep";
  script += "\n# Commands\n";
  for (const Command& c : commandTable()) {
    for (std::string_view n : c.names()) {
      // Dashed names are options to fish, not arguments, and get their own rules in the next loop.
      if (isDashed(n)) continue;
      script += prefix + " -n __brindlekeep_needs_command -a " + std::string(n) + " -d " +
                singleQuotedForFish(shortSummary(c)) + "\n";
    }
  }
  for (std::string_view n : commandWords(Dashed::only)) {
    // The word was just read from the table, so the lookup finds its entry and the pointer is not
    // null.
    const Command& c = *findCommand(n);
    // fish wants option names without dashes: "--help" becomes "-l help", and a one-dash name such
    // as "-x" becomes "-s x".
    const std::string option =
        n.starts_with("--") ? " -l " + std::string(n.substr(2)) : " -s " + std::string(n.substr(1));
    script += prefix + " -n __brindlekeep_needs_command" + option + " -d " +
              singleQuotedForFish(shortSummary(c)) + "\n";
  }

  for (const Command& c : commandTable()) {
    script += "\n# " + std::string(c.name) + "\n";
    std::string using_ = "__brindlekeep_using " + join(c.names(), " ");
    // What follows "--" belongs to the other program, so this command's flags and operands must no
    // longer be offered there.
    if (c.operands == Operands::program) using_ += "; and not __brindlekeep_after_dashes";
    const std::string when = prefix + " -n " + singleQuotedForFish(using_);
    for (const Flag* f : flagsOf(c)) {
      script += when;
      if (!f->spec.shortName.empty()) script += " -s " + std::string(f->spec.shortName);
      script += " -l " + std::string(f->spec.name);
      // -x demands a value and keeps file names out; -r -F demands one and brings file names back
      // despite the global -f. A switch gets neither, so fish does not take the next word for its
      // value.
      if (!f->choices.empty()) {
        script += " -x -a " + singleQuotedForFish(f->choices);
      } else if (takesFile(*f)) {
        script += " -r -F";
      } else if (f->spec.takes == Takes::value) {
        script += " -x";
      }
      script += " -d " + singleQuotedForFish(flagSummary(c, *f)) + "\n";
    }
    const std::string first =
        prefix + " -n " + singleQuotedForFish(using_ + "; and __brindlekeep_no_operand");
    if (c.operands == Operands::commandName) {
      script += first + " -a " + singleQuotedForFish(join(commandWords(Dashed::leave), " ")) + "\n";
    } else if (c.operands == Operands::choices) {
      script += first + " -a " + singleQuotedForFish(c.choices) + "\n";
    } else if (c.operands == Operands::file) {
      script += first + " -F\n";
    } else if (c.operands == Operands::program) {
      // The condition is built afresh instead of from using_, which for this command already says
      // "not after the dashes" and could never hold together with its opposite. The parentheses
      // inside the quotes make fish run the function at each completion, not when the script is
      // loaded.
      script += prefix + " -n " +
                singleQuotedForFish("__brindlekeep_using " + join(c.names(), " ") +
                                    "; and __brindlekeep_after_dashes") +
                " -a '(__brindlekeep_program)'\n";
    }
  }
  return script;
}

// ---- PowerShell ----

// A word in PowerShell's single quotes. The table's words hold no quote of any kind.
std::string singleQuotedForPowerShell(std::string_view text) { return "'" + std::string(text) + "'"; }

// Gives an array literal such as @('a', 'b'). An empty list gives @(), which is still a valid
// array, so the script's assignments parse either way.
template <class Words>
std::string powerShellList(const Words& words) {
  std::vector<std::string> quoted;
  for (std::string_view w : words) quoted.push_back(singleQuotedForPowerShell(w));
  return "@(" + join(quoted, ", ") + ")";
}

// Expects single spaces: "a b" gives "a" and "b", an empty text gives no words, and two spaces in
// a row would give an empty word between them. When no space is left, substr(0, npos) takes the
// remainder and the loop ends.
std::vector<std::string_view> splitWords(std::string_view words) {
  std::vector<std::string_view> out;
  while (!words.empty()) {
    const size_t space = words.find(' ');
    out.push_back(words.substr(0, space));
    words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
  }
  return out;
}

// A word counts as finished only if it ends before the cursor, so in "brindlekeep ge" with the
// cursor at the end, $words holds the program alone and commands are offered. For --flag=value the
// candidates repeat the "--flag=" part, because PowerShell replaces the whole word being
// completed.
constexpr std::string_view kPowerShellHead =
    R"(# PowerShell completion for brindlekeep, written by `brindlekeep completion powershell`.
# Load it with `brindlekeep completion powershell | Out-String | Invoke-Expression` in your
# profile ($PROFILE).

Register-ArgumentCompleter -Native -CommandName brindlekeep, brindlekeep.exe -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $commands = @COMMANDS@
    $dashed = @DASHED@
    $valueFlags = @VALUEFLAGS@
    $choices = @{
@CHOICES@    }
    $flags = @{
@FLAGS@    }
    $operands = @{
@OPERANDS@    }

    # The words before the one being completed. Where nothing is offered, PowerShell completes
    # file names: a FILE value or operand, and the program after "--".
    $words = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $offer = {
        param($candidates, $prefix = '')
        $candidates | Where-Object { "$prefix$_" -like "$wordToComplete*" } | ForEach-Object {
            [System.Management.Automation.CompletionResult]::new("$prefix$_", "$prefix$_", 'ParameterValue', "$_")
        }
    }
    if ($words.Count -le 1) {
        if ($wordToComplete -like '-*') { & $offer $dashed } else { & $offer $commands }
        return
    }
    $command = $words[1]
    $value = $null
    $operandCount = 0
    for ($i = 2; $i -lt $words.Count; $i++) {
        $word = $words[$i]
        if ($null -ne $value) { $value = $null; continue }
        if ($word -eq '--') { return }
        if ($valueFlags -contains $word) { $value = $word }
        elseif ($word -notlike '-*') { $operandCount++ }
    }
    if ($null -eq $value -and $wordToComplete -like '--*=*') {
        $value = ($wordToComplete -split '=', 2)[0]
        if ($choices.ContainsKey($value)) { & $offer $choices[$value] "$value=" }
        return
    }
    if ($null -ne $value) {
        if ($choices.ContainsKey($value)) { & $offer $choices[$value] }
        return
    }
    if ($wordToComplete -like '-*') {
        if ($flags.ContainsKey($command)) { & $offer $flags[$command] }
        return
    }
    if ($operandCount -eq 0 -and $operands.ContainsKey($command)) { & $offer $operands[$command] }
}
)";

// The script looks things up in hash tables instead of case arms, so this writes rows of the form
// 'key' = @(...), with flags keyed by their long form, dashes included.
std::string powerShellScript() {
  std::string flags, operands;
  for (const Command& c : commandTable()) {
    std::vector<std::string> forms;
    for (const Flag* f : flagsOf(c)) forms.push_back(longForm(*f));
    std::vector<std::string_view> choices;
    if (c.operands == Operands::commandName) choices = commandWords(Dashed::leave);
    if (c.operands == Operands::choices) choices = splitWords(c.choices);
    // Aliases share no row, as the script looks up the command exactly as typed. Names must be
    // unique across commands, since a repeated key in a hash literal is a parse error in
    // PowerShell.
    for (std::string_view n : c.names()) {
      if (isDashed(n)) continue;
      flags += "        " + singleQuotedForPowerShell(n) + " = " + powerShellList(forms) + "\n";
      // Commands that take a file or a program, or have nothing to offer, get no row here, which
      // leaves PowerShell to its own file name completion.
      if (!choices.empty()) {
        operands += "        " + singleQuotedForPowerShell(n) + " = " + powerShellList(choices) + "\n";
      }
    }
  }
  std::string choices;
  std::vector<std::string> valueForms;
  for (const Flag& f : flagTable()) {
    if (f.spec.takes == Takes::value) valueForms.push_back(longForm(f));
    if (!f.choices.empty()) {
      choices += "        " + singleQuotedForPowerShell(longForm(f)) + " = " +
                 powerShellList(splitWords(f.choices)) + "\n";
    }
  }
  std::string script(kPowerShellHead);
  fill(script, "@COMMANDS@", powerShellList(commandWords(Dashed::leave)));
  fill(script, "@DASHED@", powerShellList(commandWords(Dashed::only)));
  fill(script, "@VALUEFLAGS@", powerShellList(valueForms));
  fill(script, "@CHOICES@", choices);
  fill(script, "@FLAGS@", flags);
  fill(script, "@OPERANDS@", operands);
  return script;
}

}  // namespace

// The comparison is exact and case-sensitive, so "Bash" is refused.
std::optional<Shell> shellNamed(std::string_view name) {
  if (name == "bash") return Shell::bash;
  if (name == "zsh") return Shell::zsh;
  if (name == "fish") return Shell::fish;
  if (name == "powershell") return Shell::powershell;
  return std::nullopt;
}

std::string completionScript(Shell shell) {
  switch (shell) {
    case Shell::bash:
      return bashScript();
    case Shell::zsh:
      return zshScript();
    case Shell::fish:
      return fishScript();
    case Shell::powershell:
      return powerShellScript();
  }
  // Reached only with a value outside the four enumerators, such as one made by a cast; the result
  // is then an empty script. A new shell needs a case above as well as a name in shellNamed.
  return {};
}

Status printCompletion(const cmdline::Args& args, const Streams& io) {
  // args.rest holds the words after "--", so "bash -- x" is refused although it has a single
  // positional. All checks come before the first write, so a refused call leaves the output empty.
  if (args.positional.size() != 1 || !args.rest.empty()) {
    return Error("usage: brindlekeep completion bash|zsh|fish|powershell");
  }
  const std::optional<Shell> shell = shellNamed(args.positional.front());
  if (!shell) {
    // The name is the user's own text and may hold control characters; quoting shows an escape
    // byte as \x1b instead of sending it to the terminal.
    return Error("no completion for the shell " + text::quote(args.positional.front()) +
                 ": choose bash, zsh, fish or powershell");
  }
  io.out << completionScript(*shell);
  // A stream may hold the text in its buffer, so a full disk or closed pipe can show up only at
  // the flush. Testing the stream before it could report success for a script that was never
  // written.
  io.out.flush();
  if (!io.out) return Error("could not write the completion script");
  return ok();
}

}  // namespace bk::frontend
