// The doors of an agents' session's own network, outside its namespace: unix sockets in a
// folder that the sandbox binds in, where a bridge inside (socat) hands over each connection made
// to a loopback port of the session's. A relay passes the bytes on to one loopback port of this
// machine (the service's API, the Ollama server the service checked); the engine proxy takes
// HTTP proxy requests (CONNECT, or a request in absolute form) and passes on only those to a host
// of its list, answering 403 to every other, so the engine reaches its own hosts and nothing else
// of the network or of this machine. Each door serves on a thread of its own until it is
// destroyed, which removes its socket.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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
// an entry without a valid port is left out.
std::vector<ProxyHost> parse_proxy_hosts(std::string_view list);
// Whether `host`:`port` of a request is one of `allowed`.
bool proxy_admits(const std::vector<ProxyHost>& allowed, std::string_view host, std::uint16_t port);

class NetworkDoor {
 public:
  virtual ~NetworkDoor() = default;
  virtual const std::filesystem::path& socket() const = 0;
};

// Listens on `socket` (a stale one is replaced; mode 0600; the folder must exist and be the
// owner's alone) and passes each connection on to 127.0.0.1:`port`.
Result<std::unique_ptr<NetworkDoor>> open_relay(const std::filesystem::path& socket, std::uint16_t port);
// Listens on `socket` as the engine proxy admitting `allowed`.
Result<std::unique_ptr<NetworkDoor>> open_engine_proxy(const std::filesystem::path& socket,
                                                       std::vector<ProxyHost> allowed);

}  // namespace tavrin::utils
