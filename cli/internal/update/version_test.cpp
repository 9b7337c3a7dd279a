/*
 * Table tests for version parsing and comparison. Each row is checked with EXPECT_EQ and prints
 * its input on failure, so one bad row does not hide the others.
 */
#include "update/version.h"

#include <gtest/gtest.h>

namespace bk::update {
namespace {

// The refused rows cover missing parts, signs, spaces, suffixes and part length. Leading zeros are
// accepted and dropped, so "01.002" reads as 1 and 2, and 999999999 is the largest part that fits
// the nine-digit limit.
TEST(ParseVersion, ReadsDottedNumbersAndRefusesEverythingElse) {
  using Parts = std::vector<std::uint32_t>;
  const struct {
    std::string_view text;
    std::optional<Parts> want;
  } cases[] = {
      {"2026.12.6.37", Parts{2026, 12, 6, 37}},
      {"01.002", Parts{1, 2}},
      {"0.0", Parts{0, 0}},
      {"999999999.1", Parts{999999999, 1}},
      {"1", std::nullopt},
      {"", std::nullopt},
      {"dev", std::nullopt},
      {"1.2a", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.", std::nullopt},
      {".1.2", std::nullopt},
      {"v1.2", std::nullopt},
      {"1.2-rc1", std::nullopt},
      {"1234567890.1", std::nullopt},  // ten digits
      {"1.+2", std::nullopt},
      {"1. 2", std::nullopt},
      {"\xd9\xa1.2", std::nullopt},  // a non-ASCII digit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseVersion(c.text), c.want) << c.text;
  }
}

// "1.9" against "1.10" fails if parts are compared as text, and "2.0" against "1.999999999" fails
// if a later part can outweigh an earlier one.
TEST(Newer, ComparesPartByPartWithMissingPartsAsZero) {
  const struct {
    std::string_view current, latest;
    bool want;
  } cases[] = {
      {"2026.12.6.9", "2026.12.6.37", true},
      {"2026.12.6.37", "2026.12.6.9", false},
      {"1.9", "1.10", true},
      {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false},
      {"1.2", "1.2.1", true},
      {"1.2.1", "1.2", false},
      {"01.002", "1.2", false},
      {"1.2", "1.2", false},
      {"dev", "2026.12.6.37", false},
      {"1.2", "dev", false},
      {"2.0", "1.999999999", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(newer(c.current, c.latest), c.want) << c.current << " -> " << c.latest;
  }
}

}  // namespace
}  // namespace bk::update
