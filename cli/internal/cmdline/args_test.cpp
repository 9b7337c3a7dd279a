/*
 * Pins down the parsing rules with a small vocabulary of its own, so the cases do not depend on
 * the program's real flags. Two tables drive parse, one with inputs that must succeed and one with
 * inputs that must fail, and the remaining tests cover a missing value and the reading of stored
 * flags. Failure texts are compared in full, so rewording an error in the parser means changing
 * the expectations here.
 */
#include "cmdline/args.h"

#include <gtest/gtest.h>

namespace bk::cmdline {
namespace {

using Strings = std::vector<std::string>;

// A vocabulary shaped like the program's: value flags, switches and one short form.
constexpr FlagSpec kKnown[] = {
    {"server", Takes::value},      {"project", Takes::value},  {"env", Takes::value},
    {"note", Takes::value},        {"reveal", Takes::nothing}, {"check", Takes::nothing},
    {"help", Takes::nothing, "h"},
};

// Each case states all three parts of the result, so an argument that lands in the wrong one fails
// twice: where it is missing and where it turned up. Only the first lone "--" separates; a later
// one stays in the rest as an ordinary argument.
TEST(Parse, SplitsFlagsPositionalsAndTheRest) {
  const struct {
    const char* name;
    Strings in;
    FlagMap flags;
    Strings positional, rest;
  } cases[] = {
      {"nothing", {}, {}, {}, {}},
      {"mixed order",
       {"a", "--env", "prod", "b", "--reveal"},
       {{"env", "prod"}, {"reveal", "true"}},
       {"a", "b"},
       {}},
      {"value after =", {"--project=p=q", "--env="}, {{"project", "p=q"}, {"env", ""}}, {}, {}},
      {"boolean with value",
       {"--reveal=false", "--check=true"},
       {{"reveal", "false"}, {"check", "true"}},
       {},
       {}},
      {"last one wins", {"--env", "a", "--env=b"}, {{"env", "b"}}, {}, {}},
      {"lone dash and empty are positional", {"-", ""}, {}, {"-", ""}, {}},
      {"short form stored under the long name", {"-h", "x"}, {{"help", "true"}}, {"x"}, {}},
      {"short form with =", {"-h=false"}, {{"help", "false"}}, {}, {}},
      {"value flag swallows --", {"--env", "--", "cmd"}, {{"env", "--"}}, {"cmd"}, {}},
      {"value flag swallows a flag", {"--note", "--reveal"}, {{"note", "--reveal"}}, {}, {}},
      {"value flag swallows an unknown one", {"--note", "-x"}, {{"note", "-x"}}, {}, {}},
      {"rest untouched", {"--", "cmd", "--env", "x", "-p", "--"}, {}, {}, {"cmd", "--env", "x", "-p", "--"}},
      {"rest after flags", {"--env", "e", "--", "./server"}, {{"env", "e"}}, {}, {"./server"}},
      {"-- last", {"a", "--"}, {}, {"a"}, {}},
  };
  for (const auto& c : cases) {
    Result<Args> r = parse(c.in, kKnown, "get");
    // Must be an ASSERT: the lines below read the parsed value, which a failed result does not
    // have.
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->flags, c.flags) << c.name;
    EXPECT_EQ(r->positional, c.positional) << c.name;
    EXPECT_EQ(r->rest, c.rest) << c.name;
  }
}

// The hints come by two routes. "--proj" is the beginning of project alone, so the prefix search
// finds it; "--envv" begins no known name and gets --env from the closest match. "--colour=red"
// shows that the error repeats the flag but not its value.
TEST(Parse, UnknownFlagsFailWithAHint) {
  const struct {
    Strings in;
    std::string message;
  } cases[] = {
      {{"NEW", "--envv", "staging"},
       "unknown flag --envv: run `brindlekeep get --help` (did you mean --env?)"},
      {{"--frobnicate"}, "unknown flag --frobnicate: run `brindlekeep get --help`"},
      {{"--colour=red"}, "unknown flag --colour: run `brindlekeep get --help`"},
      {{"-p", "side-project"}, "unknown flag -p: run `brindlekeep get --help`"},
      {{"-e", "development"}, "unknown flag -e: run `brindlekeep get --help` (did you mean --env?)"},
      {{"-x"}, "unknown flag -x: run `brindlekeep get --help`"},
      {{"-1"}, "unknown flag -1: run `brindlekeep get --help`"},
      {{"--h"}, "unknown flag --h: run `brindlekeep get --help`"},  // short names have no long form
      {{"-help"}, "unknown flag -help: run `brindlekeep get --help` (did you mean --help?)"},
      {{"---env", "x"}, "unknown flag ---env: run `brindlekeep get --help` (did you mean --env?)"},
      {{"--Env", "x"}, "unknown flag --Env: run `brindlekeep get --help` (did you mean --env?)"},
      {{"--=v"}, "unknown flag --=v: run `brindlekeep get --help`"},
      {{"--proj", "web"},
       "unknown flag --proj: run `brindlekeep get --help` (did you mean --project?)"},  // cut short
      {{"--rev"}, "unknown flag --rev: run `brindlekeep get --help` (did you mean --reveal?)"},
      {{"--reveal", "--zzz", "--env"},
       "unknown flag --zzz: run `brindlekeep get --help`"},  // the first problem
  };
  for (const auto& c : cases) {
    Result<Args> r = parse(c.in, kKnown, "get");
    // Stops the test if parsing succeeded, since there would be no error to read next.
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// The flag stands last, so nothing is left to take as its value. The NAME in front shows that an
// earlier argument is not used instead.
TEST(Parse, ValueFlagAtTheEndNeedsAValue) {
  for (const char* flag : {"server", "project", "env", "note"}) {
    const Strings in = {"NAME", std::string("--") + flag};
    Result<Args> r = parse(in, kKnown, "get");
    ASSERT_FALSE(r) << flag;
    EXPECT_EQ(r.error().message(), std::string("--") + flag + " needs a value");
  }
  // After "--" nothing is a flag.
  EXPECT_TRUE(parse(Strings{"--", "--env", "-p"}, kKnown, "get"));
}

// A switch accepts any text after "=", so "--check=TRUE" and "--help=1" parse without error, yet
// both read as off because only the exact text "true" counts.
TEST(Flags, BooleanRuleAndGivenValues) {
  const Strings in = {"--reveal", "--check=TRUE", "--help=1", "--project="};
  Result<Args> r = parse(in, kKnown, "get");
  ASSERT_TRUE(r);
  EXPECT_TRUE(flagOn(*r, "reveal"));
  // "absent" was never given: its value reads as empty, which is off as well.
  for (const char* off : {"check", "help", "absent"}) EXPECT_FALSE(flagOn(*r, off)) << off;
  EXPECT_EQ(flagValue(*r, "project"), "");  // given with "=" and nothing: counts as not given
  // A bare switch is stored as the text "true", the same as "--reveal=true".
  EXPECT_EQ(flagValue(*r, "reveal"), "true");
}

}  // namespace
}  // namespace bk::cmdline
