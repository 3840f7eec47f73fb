// The engine proxy's rules: which hosts it may reach, written as a list, and where one proxy
// request (CONNECT, or a request in absolute form) goes. A host is checked whole by its syntax
// before it is matched, so no byte a resolver reads otherwise makes another host of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::utils {

// One host a proxy may reach: a name or address, compared without regard to ASCII case, or
// "*.<domain>" for every name below the domain; and the port.
struct ProxyHost {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const ProxyHost&, const ProxyHost&) = default;
};

// "host:port" entries separated by commas or white space ("[::1]:8080" for an IPv6 address);
// an entry without a valid port or host is left out.
std::vector<ProxyHost> parse_proxy_hosts(std::string_view list);
// Whether `host` is a host name (letters, digits and hyphens in dot-separated labels) or an IP
// address: nothing else (a NUL, a control, "@", "%", "/") is a host a proxy goes to.
bool proxy_host_syntax_ok(std::string_view host);
// Whether `host`:`port` of a request is one of `allowed`; never for a host of bad syntax.
bool proxy_admits(const std::vector<ProxyHost>& allowed, std::string_view host, std::uint16_t port);

// A port's decimal text, 1 to 65535 and nothing else.
std::optional<std::uint16_t> door_port_number(std::string_view text);
// "host:port" or "[v6]:port" into its parts; none without a valid port or a host of good
// syntax ("*.<name>" too where `wildcard` allows it: an entry of a list).
std::optional<ProxyHost> door_host_and_port(std::string_view text, bool wildcard = false);

// Where one proxy request goes, and what is sent there first.
struct ProxyAsk {
  ProxyHost to;
  bool tunnel = false;  // CONNECT: the client speaks with the host itself once it is told 200
  std::string head;     // otherwise the request rewritten to the host's own form
};
// The request's head (up to and with its empty line) read as a proxy request; the reason as an
// answer's body when it is none.
Result<ProxyAsk> read_proxy_ask(std::string_view head);

}  // namespace tavrin::utils
