/*
 * Runs the caller checks on hand-built requests and compares each outcome with a table of expected
 * answers. The host and origin tables go through refuse_foreign_caller, where an empty result
 * means the request may go on; the table of header counts goes through refuse_unclear_host. No
 * socket or router takes part, so port, origins and HTTP version come from the tests themselves.
 */
#include "daemon/server/caller_check.h"

#include <gtest/gtest.h>

namespace tavrin::daemon::server {
namespace {

// Names must be given in lower case, the form in which the server stores them. A list of pairs,
// unlike a map, can hold the same header twice.
HttpRequest with(std::vector<std::pair<std::string, std::string>> headers) {
  HttpRequest r;
  r.headers = std::move(headers);
  return r;
}

TEST(CallerCheck, HostMustBeLoopbackWithOurPort) {
  CallerPolicy policy{21440, {}};
  // The whole value has to match: "127.0.0.1.evil.example" begins like the loopback address,
  // "localhost:" has a colon without a port, and "localhost:21440x" has a letter after the right
  // one. All three are refused.
  const std::vector<std::pair<std::string, bool>> hosts = {
      {"127.0.0.1:21440", true},     {"localhost:21440", true},   {"LocalHost:21440", true},
      {"127.0.0.1", true},           {"localhost", true},         {"127.0.0.1:8080", false},
      {"evil.example:21440", false}, {"evil.example", false},     {"127.0.0.1.evil.example:21440", false},
      {"localhost:", false},         {"localhost:21440x", false}, {"[::1]:21440", false},
  };
  for (const auto& [host, ok] : hosts) {
    auto refusal = refuse_foreign_caller(with({{"host", host}}), policy, false);
    EXPECT_EQ(!refusal, ok) << host;
    if (refusal) {
      EXPECT_EQ(refusal->status, 403u);
    }
  }
  EXPECT_FALSE(refuse_foreign_caller(with({}), policy, false));  // local tools that send no Host
}

TEST(CallerCheck, OneHostHeaderExactly) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned version;
    std::optional<std::string> refusal;
  };
  // A repeated Host is refused even when both values agree, when another header stands between
  // them, and on version 10, where having none is accepted.
  const std::vector<Case> cases = {
      {"one Host", {{"host", "127.0.0.1:21440"}}, 11, std::nullopt},
      {"two Hosts", {{"host", "127.0.0.1:21440"}, {"host", "evil.example"}}, 11, "More than one Host header"},
      {"two equal Hosts",
       {{"host", "localhost"}, {"accept", "*/*"}, {"host", "localhost"}},
       10,
       "More than one Host header"},
      {"none on HTTP/1.1", {{"accept", "*/*"}}, 11, "Missing Host header"},
      {"none on HTTP/1.0", {}, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    auto refusal = refuse_unclear_host(with(c.headers), c.version);
    // Stops the test on a mismatch, since the body comparison below dereferences the expected
    // text.
    ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << c.name;
    if (refusal) {
      EXPECT_EQ(refusal->status, 400u) << c.name;
      EXPECT_EQ(refusal->body, *c.refusal) << c.name;
    }
  }
}

TEST(CallerCheck, BrowserOriginMustBeOurs) {
  CallerPolicy policy{21440, {"quobel://app"}};
  struct Case {
    std::string origin;
    bool plugin_route;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:21440", false, true}, {"http://localhost:21440", false, true},
      {"quobel://app", false, true},           {"https://evil.example", false, false},
      {"http://127.0.0.1:9999", false, false}, {"null", false, false},
      {"app://obsidian.md", true, true},       {"app://obsidian.md", false, false},
  };
  for (const auto& c : cases) {
    // The Host is a valid one, so a refusal here can only come from the origin.
    auto refusal = refuse_foreign_caller(with({{"host", "127.0.0.1:21440"}, {"origin", c.origin}}), policy,
                                         c.plugin_route);
    EXPECT_EQ(!refusal, c.ok) << c.origin << (c.plugin_route ? " (plug-in route)" : "");
  }
}

}  // namespace
}  // namespace tavrin::daemon::server
