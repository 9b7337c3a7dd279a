/*
 * Runs isLoopbackHost over a table of spellings, accepted and refused, and prints the host of a
 * row that fails.
 */
#include "net/client.h"

#include <gtest/gtest.h>

namespace bk::net {
namespace {

TEST(IsLoopbackHost, NamesThisMachineOnly) {
  const struct {
    std::string_view host;
    bool loopback;
  } cases[] = {
      {"localhost", true},         {"LocalHost", true},    {"127.0.0.1", true},
      {"127.255.0.9", true},       {"::1", true},          {"0:0:0:0:0:0:0:1", true},
      {"128.0.0.1", false},        {"::2", false},         {"[::1]", false},
      {"localhost.", false},       {"example.com", false}, {"", false},
      {"::ffff:127.0.0.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
}

}  // namespace
}  // namespace bk::net
