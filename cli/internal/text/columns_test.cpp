/*
 * Checks the padding by comparing whole listings byte for byte, from empty input to blocks cut
 * short by a shorter line. A second test drives Columns over string streams, to show that text is
 * held back until flush and that a failed stream comes back as an error.
 */
#include "text/columns.h"

#include <gtest/gtest.h>

#include <sstream>

namespace bk::text {
namespace {

TEST(AlignColumns, PadsEachColumnToItsWidestCellPlusThree) {
  const struct {
    const char* name;
    std::string_view in, want;
  } cases[] = {
      {"empty", "", ""},
      {"no tabs", "just a line\n", "just a line\n"},
      {"listing", "NAME\tSLUG\tID\nProduction\tprod\t1\nDev\td\t22\n",
       "NAME         SLUG   ID\nProduction   prod   1\nDev          d      22\n"},
      {"widths count characters, not bytes", "\xC3\xA9t\xC3\xA9\tx\nab\ty\n",
       "\xC3\xA9t\xC3\xA9   x\nab    y\n"},
      {"empty cells are padded too, but no line ends in blanks", "\tb\na\t\n", "    b\na\n"},
      {"trailing tab makes a column", "a\tb\t\nlonger\tc\t\n", "a        b\nlonger   c\n"},
      {"a shorter line ends the column block",
       "a\tb\nwide cell\n"
       "c\td\n",
       "a   b\nwide cell\nc   d\n"},
      {"inner columns form their own blocks", "x\tlong-second\tz\nx\ty\nx\ts\tz\n",
       "x   long-second   z\nx   y\nx   s   z\n"},
      {"last line without line end", "a\tb\nccc\td", "a     b\nccc   d"},
  };
  for (const auto& c : cases) EXPECT_EQ(alignColumns(c.in), c.want) << c.name;
}

TEST(Columns, BuffersUntilFlushAndReportsWriteFailure) {
  std::ostringstream out;
  Columns columns(out);
  columns << "KEY\tVALUE\n"
          << "A\t1\n";
  EXPECT_EQ(out.str(), "");
  // KEY is the widest cell of its column, so the column is 3 + 3 = 6 wide: KEY gets three spaces
  // and A gets five.
  ASSERT_TRUE(columns.flush());
  EXPECT_EQ(out.str(), "KEY   VALUE\nA     1\n");

  std::ostringstream broken;
  // With badbit set the stream refuses writes, so flush meets a failure without real I/O.
  broken.setstate(std::ios::badbit);
  Columns failing(broken);
  failing << "x\ty\n";
  Status s = failing.flush();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "could not write the output");
}

}  // namespace
}  // namespace bk::text
