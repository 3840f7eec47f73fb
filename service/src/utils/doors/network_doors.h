// The doors of an agents' session's own network, outside its namespace: unix sockets in a
// folder of that session's, which its sandbox alone binds in, where a bridge inside (socat) hands
// over each connection made to a loopback port of the session's. A relay passes the bytes on to
// one loopback port of this machine (the service's API, the Ollama server the service checked);
// the engine proxy takes HTTP proxy requests (CONNECT, or a request in absolute form) and passes
// on only those to a host of its list (proxy_hosts.h), answering 403 to every other, so the
// engine reaches its own hosts and nothing else of the network or of this machine. Each door
// serves on a thread of its own until it is destroyed, which removes its socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/connection_table.h"
#include "utils/doors/proxy_hosts.h"

namespace tavrin::utils {

// How many connections a door holds at once (door_admission.h), and when a proxy's tunnel that
// moves next to nothing is closed.
struct DoorLimits {
  // The door's own table, for its session alone, unless `own` names one.
  std::size_t per_session = 64;
  // A tunnel that moves less than a kilobyte in this time is closed, however it trickles.
  std::chrono::milliseconds idle = std::chrono::minutes(5);
  // The table shared by all doors; none: the program's own (a quarter of its descriptor cap).
  std::shared_ptr<platform::ConnectionTable> all;
  // The table of the session the door is for, which all of that session's doors share.
  std::shared_ptr<platform::ConnectionTable> own = nullptr;
};

class NetworkDoor {
 public:
  virtual ~NetworkDoor() = default;
  virtual const std::filesystem::path& socket() const = 0;
};

// Listens on `socket` (a stale one is replaced; mode 0600; the folder must exist and be the
// owner's alone) and passes each connection on to 127.0.0.1:`port`, marked as `session`'s
// (door_peers.h): the door is that session's alone, so whoever connects to it is that session.
Result<std::unique_ptr<NetworkDoor>> open_relay(const std::filesystem::path& socket, std::uint16_t port,
                                                DoorLimits limits = {}, std::string session = {});
// Listens on `socket` as the engine proxy admitting `allowed`.
Result<std::unique_ptr<NetworkDoor>> open_engine_proxy(const std::filesystem::path& socket,
                                                       std::vector<ProxyHost> allowed,
                                                       DoorLimits limits = {});
// Listens on this machine's 127.0.0.1:`port` and passes each connection on to `socket`, which a
// session makes inside (a way in, for an engine's sign-in callback from the person's browser).
// The session writes that folder: only a socket standing at the name is connected to, never
// one a link there leads to.
Result<std::unique_ptr<NetworkDoor>> open_way_in(std::uint16_t port, const std::filesystem::path& socket);

}  // namespace tavrin::utils
