#include "utils/doors/door_peers.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "platform/file_beneath.h"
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

namespace {

// The network namespace read through the /proc folder `proc`; empty when it cannot be read.
std::string network_of(int proc) {
  std::array<char, 64> target{};
  const ssize_t n = ::readlinkat(proc, "ns/net", target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
  return std::string(target.data(), static_cast<std::size_t>(n));
}

// The /proc folder of `pid` whose namespaces read, and the id it is read by: its own, or one of
// its threads' once its main thread has ended (a leader that is gone shows none of them).
std::pair<platform::OwnedFd, pid_t> live_proc_folder(pid_t pid) {
  platform::OwnedFd own(::open(fmt::format("/proc/{}", pid).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!own) return {};
  if (!network_of(own.get()).empty()) return {std::move(own), pid};
  const platform::OwnedFd tasks(::openat(own.get(), "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!tasks) return {};
  for (const platform::FolderEntry& entry : platform::list_folder(tasks.get())) {
    pid_t tid = 0;
    const auto [end, ec] = std::from_chars(entry.name.data(), entry.name.data() + entry.name.size(), tid);
    if (ec != std::errc() || end != entry.name.data() + entry.name.size() || tid <= 0 || tid == pid) continue;
    platform::OwnedFd thread(::openat(tasks.get(), entry.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (thread && !network_of(thread.get()).empty()) return {std::move(thread), tid};
  }
  return {};
}

}  // namespace

DoorPeer door_peer_of_socket(int fd, std::string session) {
  DoorPeer out;
  out.session = std::move(session);
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return out;
  out.pid = peer.pid;
  // Everything below is read through the one /proc folder of that process: should it end and its
  // pid be taken meanwhile, the reads fail rather than describe another.
  auto [proc, id] = live_proc_folder(peer.pid);
  if (!proc) return out;
  DoorPeer read = out;
  read.network = network_of(proc.get());
  if (read.network.empty()) return out;
  read.user_namespaces = platform::user_namespace_chain(id);
  platform::OwnedFd root(::openat(proc.get(), "root", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root) read.root = std::make_shared<const platform::OwnedFd>(std::move(root));
  // Still the same process: its network is what was read first.
  if (network_of(proc.get()) != read.network) return out;
  return read;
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
