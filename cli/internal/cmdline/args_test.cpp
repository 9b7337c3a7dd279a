#include "cmdline/args.h"

#include <gtest/gtest.h>

namespace bk::cmdline {
namespace {

using Strings = std::vector<std::string>;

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
      {"single dash and empty are positional", {"-h", "-", "", "-x"}, {}, {"-h", "-", "", "-x"}, {}},
      {"third dash is part of the name", {"---env", "x"}, {{"-env", "true"}}, {"x"}, {}},
      {"empty name", {"--=v", "--="}, {{"", ""}}, {}, {}},
      {"unknown flags kept",
       {"--frobnicate", "--colour=red"},
       {{"frobnicate", "true"}, {"colour", "red"}},
       {},
       {}},
      {"value flag swallows --", {"--env", "--", "cmd"}, {{"env", "--"}}, {"cmd"}, {}},
      {"value flag swallows a flag", {"--note", "--reveal"}, {{"note", "--reveal"}}, {}, {}},
      {"rest untouched", {"--", "cmd", "--env", "x", "--"}, {}, {}, {"cmd", "--env", "x", "--"}},
      {"rest after flags", {"--env", "e", "--", "./server"}, {{"env", "e"}}, {}, {"./server"}},
      {"-- last", {"a", "--"}, {}, {"a"}, {}},
      {"every value flag",
       {"--server", "s", "--project", "p", "--env", "e", "--note", "n", "--format", "f", "--token", "t",
        "--input", "i", "--output", "o"},
       {{"server", "s"},
        {"project", "p"},
        {"env", "e"},
        {"note", "n"},
        {"format", "f"},
        {"token", "t"},
        {"input", "i"},
        {"output", "o"}},
       {},
       {}},
      {"case matters", {"--Env", "x"}, {{"Env", "true"}}, {"x"}, {}},
  };
  for (const auto& c : cases) {
    Result<Args> r = parse(c.in);
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->flags, c.flags) << c.name;
    EXPECT_EQ(r->positional, c.positional) << c.name;
    EXPECT_EQ(r->rest, c.rest) << c.name;
  }
}

TEST(Parse, ValueFlagAtTheEndNeedsAValue) {
  for (const char* flag : {"server", "project", "env", "note", "format", "token", "input", "output"}) {
    const Strings in = {"NAME", std::string("--") + flag};
    Result<Args> r = parse(in);
    ASSERT_FALSE(r) << flag;
    EXPECT_EQ(r.error().message(), std::string("--") + flag + " needs a value");
  }
  // After "--" nothing is a flag.
  EXPECT_TRUE(parse(Strings{"--", "--env"}));
}

TEST(Flags, BooleanRuleAndGivenValues) {
  const Strings in = {"--reveal",    "--check=TRUE",          "--no-browser=1",
                      "--insecure=", "--allow-dangerous=yes", "--project="};
  Result<Args> r = parse(in);
  ASSERT_TRUE(r);
  EXPECT_TRUE(flagOn(*r, "reveal"));
  for (const char* off : {"check", "no-browser", "insecure", "allow-dangerous", "absent"}) {
    EXPECT_FALSE(flagOn(*r, off)) << off;
  }
  EXPECT_EQ(flagValue(*r, "project"), "");  // given with "=" and nothing: counts as not given
  EXPECT_EQ(flagValue(*r, "reveal"), "true");
}

}  // namespace
}  // namespace bk::cmdline
