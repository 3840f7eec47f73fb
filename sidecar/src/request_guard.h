// Which requests the sidecar answers at all: only those addressed to its own loopback port, so a
// web page that rebinds a host name to 127.0.0.1 cannot reach it, and none sent by a browser.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrin::wirrel {

// True for a Host header naming 127.0.0.1, localhost or [::1] with `port` (or no port), and for
// a request without a Host header.
bool host_allowed(std::string_view host, std::uint16_t port);

}  // namespace tavrin::wirrel
