// Who is on the far side of a connection that a relay door (network_doors.h) passes on to this
// program's loopback port: the process that connected to the door inside a session's own
// network, as the kernel told the door when it took the connection. The relay connects from a
// port it has bound first and marks that port with the peer for as long as the connection lasts,
// so the program's server, accepting the connection, knows whose it is. Nothing a session sends
// can name another session: the door reads the peer from its socket, never from its bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/owned_fd.h"

namespace tavrin::utils {

struct DoorPeer {
  std::string network;                         // its network namespace ("net:[4026532]")
  std::vector<std::uint64_t> user_namespaces;  // its own and those above it (platform/layer_keeper.h)
  // Its root folder (O_PATH), held from when the door took it: what is made for it goes into the
  // file system as it sees it, whatever its pid becomes. None when it could not be opened.
  std::shared_ptr<const platform::OwnedFd> root;
};

// The peer of the unix socket `fd` a door accepted; empty when it cannot be read (it is gone).
DoorPeer door_peer_of_socket(int fd);

// While it lives, the connection from 127.0.0.1:`port` carries `peer`'s bytes.
class DoorPeerMark {
 public:
  DoorPeerMark(std::uint16_t port, DoorPeer peer);
  ~DoorPeerMark();
  DoorPeerMark(const DoorPeerMark&) = delete;
  DoorPeerMark& operator=(const DoorPeerMark&) = delete;

 private:
  std::uint16_t port_;
  std::uint64_t id_;
};

// The peer whose bytes the connection from 127.0.0.1:`port` carries; none for a connection no
// door made (the person's own programs). Thread-safe.
std::optional<DoorPeer> door_peer_at(std::uint16_t port);

}  // namespace tavrin::utils
