/*
 * Runs a table of Host values against port 4242. The refused ones each differ in one respect:
 * another port, a foreign name, another 127.x address, or a name that only starts with localhost.
 */
#include "request_guard.h"

#include <gtest/gtest.h>

namespace tavrin::wirrel {
namespace {

TEST(RequestGuardTest, OnlyOurLoopbackAddressAndPort) {
  struct Case {
    std::string_view host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:4242", true},  {"localhost:4242", true},
      {"LOCALHOST:4242", true},  {"[::1]:4242", true},
      {"127.0.0.1", true},       {"", true},
      {"127.0.0.1:4243", false}, {"evil.example:4242", false},
      {"127.0.0.2:4242", false}, {"localhost.evil.example:4242", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_allowed(c.host, 4242), c.allowed) << c.host;
}

}  // namespace
}  // namespace tavrin::wirrel
