/*
 * Compares the lower-cased Host value as a whole with each loopback name, bare or followed by the
 * port, so a longer name that merely begins with "localhost" fails.
 */
#include "request_guard.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "text/case.h"

namespace tavrin::wirrel {

bool host_allowed(std::string_view host, std::uint16_t port) {
  if (host.empty()) return true;
  const std::string lower = text::ascii_lower(host);
  const std::string with_port = ":" + std::to_string(port);
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (lower == name || lower == std::string(name) + with_port) return true;
  }
  return false;
}

}  // namespace tavrin::wirrel
