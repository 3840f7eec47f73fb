/*
 * Turns a proxy's allow-list and the head of one proxy request into host and port pairs, and tells
 * whether a pair is on the list. Both inputs go through door_host_and_port, which splits the text,
 * checks port and host, and stores the host in lower case. proxy_admits lowers the asked host too,
 * so the two compare byte for byte. read_proxy_ask only tells where a request goes; its caller
 * still has to put that to proxy_admits. No state is kept and no name is resolved here.
 */
#include "utils/doors/proxy_hosts.h"

#include <charconv>

#include <fmt/format.h>
#include <boost/asio/ip/address_v6.hpp>

#include "text/case.h"

namespace tavrin::utils {

std::optional<std::uint16_t> door_port_number(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses "443x", which from_chars would read as 443; "65536" fits an unsigned and
  // falls to the range check, so the cast below cannot cut a value.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<ProxyHost> door_host_and_port(std::string_view text, bool wildcard) {
  std::string_view host;
  std::string_view port;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::nullopt;
    // For "[::1]:8080" the bracket closes at 4, so the host is the 3 characters from 1 and the
    // port starts at 6.
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  auto number = door_port_number(port);
  if (host.empty() || !number) return std::nullopt;
  // The "*." is taken off for the syntax check alone: the stored host keeps it, as proxy_admits
  // knows a wildcard by it. Without `wildcard` the '*' fails the check.
  const std::string_view name = wildcard && host.starts_with("*.") ? host.substr(2) : host;
  if (!proxy_host_syntax_ok(name)) return std::nullopt;
  return ProxyHost{text::ascii_lower(host), *number};
}

Result<ProxyAsk> read_proxy_ask(std::string_view head) {
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const auto first_space = line.find(' ');
  const auto last_space = line.rfind(' ');
  if (first_space == std::string_view::npos || last_space == first_space)
    return fail(ErrorKind::invalid_input, "not an HTTP request");
  const std::string_view method = line.substr(0, first_space);
  const std::string_view target = line.substr(first_space + 1, last_space - first_space - 1);
  const std::string_view version = line.substr(last_space + 1);
  if (!version.starts_with("HTTP/1.")) return fail(ErrorKind::invalid_input, "not an HTTP/1 request");
  if (method == "CONNECT") {
    // The wildcard stays off, so a request cannot ask for "*.example.org:443"; a CONNECT without a
    // port is refused, with no default.
    auto to = door_host_and_port(target);
    if (!to) return fail(ErrorKind::invalid_input, "CONNECT names no host and port");
    return ProxyAsk{std::move(*to), true, {}};
  }
  // The absolute form of a plain HTTP request: "http://host[:port]/path".
  constexpr std::string_view kScheme = "http://";
  if (!text::ascii_lower(target.substr(0, kScheme.size())).starts_with(kScheme))
    return fail(ErrorKind::invalid_input, "only CONNECT and http:// requests go through this proxy");
  std::string_view rest = target.substr(kScheme.size());
  const auto path_at = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, path_at);
  std::string path = path_at == std::string_view::npos ? "/" : std::string(rest.substr(path_at));
  if (path.starts_with('?')) path = "/" + path;
  if (authority.find('@') != std::string_view::npos)
    return fail(ErrorKind::invalid_input, "a user name in the address is not taken");
  const bool bracketed = authority.starts_with('[');
  const auto colon = authority.rfind(':');
  // In "[::1]" the last colon, at 2, belongs to the address; only one after the bracket, as in
  // "[::1]:8080", starts a port.
  const bool has_port = colon != std::string_view::npos && (!bracketed || colon > authority.find(']'));
  // The text with ":80" is a temporary that lives until this statement ends; the result owns its
  // host, so nothing points into it afterwards.
  auto to = door_host_and_port(has_port ? authority : std::string(authority) + ":80");
  if (!to) return fail(ErrorKind::invalid_input, "the address names no host");
  std::string rewritten = fmt::format("{} {} {}\r\n", method, path, version);
  // The headers as they came, but those meant for the proxy.
  std::string_view headers = head.substr(line_end + 2);
  // The empty line that ends the head passes through as a header without a name, so the rewritten
  // head ends with it too.
  while (!headers.empty()) {
    const auto end = headers.find("\r\n");
    const std::string_view header = headers.substr(0, end);
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
    const std::string name = text::ascii_lower(header.substr(0, header.find(':')));
    if (name == "proxy-connection" || name == "proxy-authorization") continue;
    rewritten += std::string(header) + "\r\n";
  }
  return ProxyAsk{std::move(*to), false, std::move(rewritten)};
}

std::vector<ProxyHost> parse_proxy_hosts(std::string_view list) {
  std::vector<ProxyHost> hosts;
  while (!list.empty()) {
    const auto end = list.find_first_of(", \t\n");
    const std::string_view entry = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    // Two separators in a row, as in ", ", give an empty entry, which has no colon and drops out
    // here like a malformed one.
    if (auto host = door_host_and_port(entry, true)) hosts.push_back(std::move(*host));
  }
  return hosts;
}

bool proxy_host_syntax_ok(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.find(':') != std::string_view::npos) {
    // An IPv6 address (written in brackets in a request); no zone, no other character.
    if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
    // With an error code, text such as "1:2" comes back as a failure instead of an exception.
    boost::system::error_code ec;
    boost::asio::ip::make_address_v6(std::string(host), ec);
    return !ec;
  }
  // A name, or an IPv4 address in dotted form, which is one in this syntax too. A trailing dot
  // is a name's own spelling; it matches no entry without one.
  std::string_view rest = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
  if (rest.empty()) return false;
  while (true) {
    const auto dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    // The empty check comes first because front() and back() need a character; it also refuses
    // "a..b" and a leading dot.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
        return false;
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

bool proxy_admits(const std::vector<ProxyHost>& allowed, std::string_view host, std::uint16_t port) {
  if (!proxy_host_syntax_ok(host)) return false;
  const std::string name = text::ascii_lower(host);
  for (const ProxyHost& entry : allowed) {
    if (entry.port != port) continue;
    if (entry.host == name) return true;
    if (entry.host.starts_with("*.")) {
      // The kept dot makes the match end at a label: "a.b.example.org" passes, while
      // "evilexample.org" and "example.org" itself do not.
      const std::string_view domain = std::string_view(entry.host).substr(1);  // ".example.org"
      if (name.size() > domain.size() && name.ends_with(domain)) return true;
    }
  }
  return false;
}

}  // namespace tavrin::utils
