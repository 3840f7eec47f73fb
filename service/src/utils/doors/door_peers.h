// Who is on the far side of a connection that a relay door (network_doors.h) passes on to this
// program's loopback port: the session the door was opened for (each session's doors lie in a
// folder of its own, bound into its sandbox alone, so whoever connects to one is that session),
// and what the kernel told the door of the process that connected when it took the connection.
// The relay connects from a port it has bound first and marks that port with the peer for as
// long as the connection lasts, so the program's server, accepting the connection, knows whose
// it is. Nothing a session sends can name another session: the session is the door's, never read
// from the bytes nor from /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/owned_fd.h"

namespace tavrin::utils {

struct DoorPeer {
  // The session whose door it came through; empty for a door opened for none (then no caller
  // of it is known).
  std::string session;
  // What /proc showed of the process that connected, read once as the door took it: for the
  // log, and for the folder things are made in for it. Nothing decides who calls on these.
  pid_t pid = 0;
  std::string network;                         // its network namespace ("net:[4026532]")
  std::vector<std::uint64_t> user_namespaces;  // its own and those above it (platform/layer_keeper.h)
  // Its root folder (O_PATH), held from when the door took it: what is made for it goes into the
  // file system as it sees it, whatever its pid becomes. None when it could not be opened.
  std::shared_ptr<const platform::OwnedFd> root;
};

// The peer of the unix socket `fd` that `session`'s door accepted. The process is read through
// its own /proc folder, or, where its main thread has ended while others run on, through one of
// its threads'; what cannot be read (it is gone) is left empty.
DoorPeer door_peer_of_socket(int fd, std::string session = {});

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
