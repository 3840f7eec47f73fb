/*
 * Tests the allow-list from its text to its verdicts: parsing and matching first, then hosts whose
 * syntax must keep them out even when their ending fits a wildcard entry.
 */
#include "utils/doors/proxy_hosts.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::utils {
namespace {

TEST(ProxyHosts, ReadsTheListAndMatchesHostsAndPorts) {
  EXPECT_EQ(parse_proxy_hosts("api.anthropic.com:443, *.Example.org:443\n[::1]:8080 nohost 127.0.0.2:0 :80"),
            (std::vector<ProxyHost>{{"api.anthropic.com", 443}, {"*.example.org", 443}, {"::1", 8080}}));
  const auto allowed = parse_proxy_hosts("api.anthropic.com:443,*.example.org:443,127.0.0.2:8080");
  const struct {
    const char* host;
    std::uint16_t port;
    bool admitted;
  } cases[] = {
      {"api.anthropic.com", 443, true}, {"API.Anthropic.COM", 443, true}, {"api.anthropic.com", 80, false},
      {"anthropic.com", 443, false},    {"a.b.example.org", 443, true},   {"example.org", 443, false},
      {"evilexample.org", 443, false},  {"127.0.0.2", 8080, true},        {"127.0.0.1", 8080, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(proxy_admits(allowed, c.host, c.port), c.admitted) << c.host << ":" << c.port;
}

// A host is checked whole before it is matched: a NUL or any other byte outside a name's or an
// address's syntax makes no host, however its end reads.
TEST(ProxyHosts, AHostOfBadSyntaxIsNoHost) {
  const auto allowed = parse_proxy_hosts("*.allowed.test:443,127.0.0.2:8080");
  // With an entry lost, the refusals below would pass without testing the syntax.
  ASSERT_EQ(allowed.size(), 2u);
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL, which a plain literal turned into a string would
  // lose.
  for (const std::string& host :
       {"127.0.0.1\0.allowed.test"s, "a\n.allowed.test"s, "me@x.allowed.test"s, "x%2e.allowed.test"s,
        "x..allowed.test"s, "-x.allowed.test"s, "x/.allowed.test"s, "x .allowed.test"s, "::1%lo"s, ""s})
    EXPECT_FALSE(proxy_admits(allowed, host, 443)) << host;
  // The same wildcard and port admit a good name, so the refusals above do not come from the list.
  EXPECT_TRUE(proxy_admits(allowed, "api.allowed.test", 443));
  for (const std::string& host : {"x.allowed.test"s, "127.0.0.1"s, "::1"s, "2001:db8::1"s, "a-b.c."s})
    EXPECT_TRUE(proxy_host_syntax_ok(host)) << host;
  // "*.:443" leaves an empty name once its "*." is off.
  EXPECT_EQ(parse_proxy_hosts("bad\x01host:443,*.:443,*.ok.test:443"),
            (std::vector<ProxyHost>{{"*.ok.test", 443}}));
}

}  // namespace
}  // namespace tavrin::utils
