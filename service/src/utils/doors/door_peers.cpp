#include "utils/doors/door_peers.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "platform/layer_keeper.h"

namespace tavrin::utils {

namespace {

struct Marked {
  std::uint64_t id = 0;
  DoorPeer peer;
};

struct Marks {
  std::mutex mu;
  std::uint64_t next = 1;
  std::map<std::uint16_t, Marked> by_port;
};

Marks& marks() {
  static Marks m;
  return m;
}

}  // namespace

DoorPeer door_peer_of_socket(int fd) {
  DoorPeer out;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return out;
  // Everything below is read through the one /proc folder of that process: should it end and its
  // pid be taken meanwhile, the reads fail rather than describe another.
  const platform::OwnedFd proc(
      ::open(fmt::format("/proc/{}", peer.pid).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!proc) return out;
  std::array<char, 64> target{};
  const ssize_t n = ::readlinkat(proc.get(), "ns/net", target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return out;
  out.network.assign(target.data(), static_cast<std::size_t>(n));
  out.user_namespaces = platform::user_namespace_chain(peer.pid);
  platform::OwnedFd root(::openat(proc.get(), "root", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root) out.root = std::make_shared<const platform::OwnedFd>(std::move(root));
  // Still the same process: its network is what was read first.
  std::array<char, 64> again{};
  const ssize_t m = ::readlinkat(proc.get(), "ns/net", again.data(), again.size());
  if (m != n || std::string_view(again.data(), static_cast<std::size_t>(m)) != out.network) return DoorPeer{};
  return out;
}

DoorPeerMark::DoorPeerMark(std::uint16_t port, DoorPeer peer) : port_(port) {
  std::lock_guard lock(marks().mu);
  id_ = marks().next++;
  marks().by_port[port] = Marked{id_, std::move(peer)};
}

DoorPeerMark::~DoorPeerMark() {
  std::lock_guard lock(marks().mu);
  // A later connection may have the port by now: only this mark goes.
  if (auto it = marks().by_port.find(port_); it != marks().by_port.end() && it->second.id == id_)
    marks().by_port.erase(it);
}

std::optional<DoorPeer> door_peer_at(std::uint16_t port) {
  std::lock_guard lock(marks().mu);
  const auto it = marks().by_port.find(port);
  if (it == marks().by_port.end()) return std::nullopt;
  return it->second.peer;
}

}  // namespace tavrin::utils
