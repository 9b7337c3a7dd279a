/*
 * Runs the completion command on in-memory streams to check which arguments it accepts and what it
 * prints, then checks the tables behind the scripts. The helper complete parses an argument list
 * with the program's real flags and hands back both the status and the output. The scripts are not
 * run in a shell here; the last test instead guards the plain words that they rely on.
 */
#include "frontend/completion.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/messages.h"

namespace bk::frontend {
namespace {

using testsupport::messageOf;

// Refusals must travel in the returned Status, so anything written to the error stream fails the
// test.
Status complete(std::vector<std::string> argv, std::string& out) {
  Result<cmdline::Args> args = cmdline::parse(argv, knownFlags(), "completion");
  EXPECT_TRUE(args);
  std::istringstream in;
  std::ostringstream o, err;
  Status s = printCompletion(*args, {in, o, err});
  out = o.str();
  EXPECT_EQ(err.str(), "");
  return s;
}

// One shell name, nothing else; on a refusal nothing is printed.
TEST(Completion, NamesOneShell) {
  // The cases cover too few and too many operands, words after "--", an unknown shell, wrong case,
  // and an escape byte that the message must show in readable form.
  const struct {
    std::vector<std::string> argv;
    std::string want;
  } refused[] = {
      {{}, "usage: brindlekeep completion bash|zsh|fish|powershell"},
      {{"bash", "zsh"}, "usage: brindlekeep completion bash|zsh|fish|powershell"},
      {{"bash", "--", "x"}, "usage: brindlekeep completion bash|zsh|fish|powershell"},
      {{"tcsh"}, "no completion for the shell \"tcsh\": choose bash, zsh, fish or powershell"},
      {{"Bash"}, "no completion for the shell \"Bash\": choose bash, zsh, fish or powershell"},
      {{"\x1b[2J"}, "no completion for the shell \"\\x1b[2J\": choose bash, zsh, fish or powershell"},
  };
  for (const auto& c : refused) {
    std::string out;
    EXPECT_EQ(messageOf(complete(c.argv, out)), c.want);
    EXPECT_EQ(out, "");
  }
  // The first element fixes the type as a pair of const char* and Shell; the other braces are
  // converted to it.
  for (const auto& [name, shell] : {std::pair{"bash", Shell::bash},
                                    {"zsh", Shell::zsh},
                                    {"fish", Shell::fish},
                                    {"powershell", Shell::powershell}}) {
    std::string out;
    EXPECT_TRUE(complete({name}, out)) << name;
    EXPECT_EQ(out, completionScript(shell));
  }
}

// The scripts place names, flags and values between quotes or in case patterns without escaping
// them, which is sound only while each is a plain word.
TEST(Completion, EveryWordTheScriptsEmbedIsPlain) {
  // Lower-case letters and hyphens only: no space, quote, colon or pattern character that one of
  // the shells would interpret.
  const auto plain = [](std::string_view word) {
    return !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string_view::npos;
  };
  for (const Command& c : commandTable()) {
    for (std::string_view n : {c.name, c.aliases[0], c.aliases[1]}) {
      if (!n.empty()) {
        EXPECT_TRUE(plain(n)) << n;
      }
    }
    // Choices must be present exactly when the operand kind uses them, otherwise the generators
    // would write an empty list or ignore the words.
    EXPECT_EQ(c.choices.empty(), c.operands != Operands::choices) << c.name;
    std::istringstream choices{std::string(c.choices)};
    for (std::string word; choices >> word;) EXPECT_TRUE(plain(word)) << word;
  }
  for (const Flag& f : flagTable()) {
    EXPECT_TRUE(plain(f.spec.name)) << f.spec.name;
    // Fixed values make sense only on a flag that takes one; zshOption, for instance, looks at
    // them only in that branch.
    EXPECT_TRUE(f.choices.empty() || f.spec.takes == cmdline::Takes::value) << f.spec.name;
    std::istringstream choices{std::string(f.choices)};
    for (std::string word; choices >> word;) EXPECT_TRUE(plain(word)) << word;
  }
}

}  // namespace
}  // namespace bk::frontend
