#include "frontend/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace bk::frontend {
namespace {

// The table is the one place commands are declared: every name answers to exactly one entry, each
// entry has the handler its access level calls, well-formed listing lines, and the pieces of its
// own help.
TEST(CommandTable, EveryEntryIsConsistent) {
  std::set<std::string_view> names, flagsRead;
  for (const Command& c : commandTable()) {
    SCOPED_TRACE(std::string(c.name));
    for (std::string_view n : {c.name, c.aliases[0], c.aliases[1]}) {
      if (n.empty()) continue;
      EXPECT_TRUE(names.insert(n).second) << n << " is declared twice";
      EXPECT_EQ(findCommand(n), &c);
    }
    EXPECT_EQ(c.plain != nullptr, c.access == Access::anyone);
    EXPECT_EQ(c.withSession != nullptr, c.access != Access::anyone);
    EXPECT_EQ(c.section == Section::hidden, c.listing.empty());
    if (!c.listing.empty()) {
      EXPECT_TRUE(c.listing.starts_with("  " + std::string(c.name))) << c.listing;
      EXPECT_TRUE(c.listing.ends_with("\n")) << c.listing;
    }
    EXPECT_TRUE(c.usage.starts_with(c.name)) << c.usage;
    EXPECT_TRUE(c.summary.ends_with(".")) << c.summary;
    EXPECT_EQ(c.summary.find('\n'), std::string_view::npos);
    EXPECT_TRUE(c.example.starts_with("brindlekeep " + std::string(c.name))) << c.example;
    for (std::string_view f : c.flags) {
      if (f.empty()) continue;
      EXPECT_NE(findFlag(f), nullptr) << f << " is not in the flag table";
      flagsRead.insert(f);
    }
    EXPECT_EQ(flagsOf(c).back(), findFlag("help"));
  }
  for (std::string_view unknown : {"", "Get", "whoami ", "frobnicate"})
    EXPECT_EQ(findCommand(unknown), nullptr);

  // Every flag in the table is one some command reads (help is everyone's), and the parser is
  // handed exactly these.
  ASSERT_EQ(knownFlags().size(), flagTable().size());
  for (size_t i = 0; i < flagTable().size(); ++i) {
    const Flag& f = flagTable()[i];
    SCOPED_TRACE(std::string(f.spec.name));
    EXPECT_TRUE(f.spec.name == "help" || flagsRead.count(f.spec.name) == 1) << "read by no command";
    EXPECT_EQ(f.valueName.empty(), f.spec.takes == cmdline::Takes::nothing);
    EXPECT_EQ(knownFlags()[i].name, f.spec.name);
    EXPECT_EQ(knownFlags()[i].takes, f.spec.takes);
    EXPECT_EQ(knownFlags()[i].shortName, f.spec.shortName);
  }
}

}  // namespace
}  // namespace bk::frontend
