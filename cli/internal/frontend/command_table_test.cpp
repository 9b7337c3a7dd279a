#include "frontend/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace bk::frontend {
namespace {

// The table is the one place commands are declared: every name answers to exactly one entry, each
// entry has the handler its access level calls, and each listed command has well-formed help lines.
TEST(CommandTable, EveryEntryIsConsistent) {
  std::set<std::string_view> names;
  for (const Command& c : commandTable()) {
    SCOPED_TRACE(std::string(c.name));
    for (std::string_view n : {c.name, c.aliases[0], c.aliases[1]}) {
      if (n.empty()) continue;
      EXPECT_TRUE(names.insert(n).second) << n << " is declared twice";
      EXPECT_EQ(findCommand(n), &c);
    }
    EXPECT_EQ(c.plain != nullptr, c.access == Access::anyone);
    EXPECT_EQ(c.withSession != nullptr, c.access != Access::anyone);
    EXPECT_EQ(c.section == Section::hidden, c.help.empty());
    if (!c.help.empty()) {
      EXPECT_TRUE(c.help.starts_with("  " + std::string(c.name))) << c.help;
      EXPECT_TRUE(c.help.ends_with("\n")) << c.help;
    }
  }
  for (std::string_view unknown : {"", "Get", "whoami ", "frobnicate"})
    EXPECT_EQ(findCommand(unknown), nullptr);
}

}  // namespace
}  // namespace bk::frontend
