#include "request_guard.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tavrin::wirrel {

bool host_allowed(std::string_view host, std::uint16_t port) {
  if (host.empty()) return true;
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string with_port = ":" + std::to_string(port);
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (lower == name || lower == std::string(name) + with_port) return true;
  }
  return false;
}

}  // namespace tavrin::wirrel
