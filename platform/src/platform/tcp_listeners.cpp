/*
 * Answers who listens on a TCP port or unix socket and which process and program stand behind a
 * socket. TCP listeners come from a netlink dump for each address family, with the /proc/net text
 * tables as the fallback; both ways fill the same TcpListener. Its inode leads on to the processes
 * holding the socket, found by comparing the links in /proc/<pid>/fd, and a pid leads to its
 * program or user namespace. No state is kept between calls, so each answer is a snapshot that may
 * be outdated once it is returned.
 */
#include "platform/tcp_listeners.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/nsfs.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/owned_fd.h"

namespace tavrin::platform {

namespace {

// TCP_LISTEN, which is 10, in the two hex digits the table prints.
constexpr std::string_view kListenState = "0A";

// True only when the whole text is one number that fits T. `out` counts only then: "12x" in base
// 10 stores 12 and still answers false.
template <class T>
bool parse_number(std::string_view text, T& out, int base) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// Reads until the end of the stream, as /proc files do not tell their size beforehand. A file that
// cannot be opened gives an empty string, which the parsers turn into an empty list.
std::string read_whole(const char* path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace

std::vector<TcpListener> parse_tcp_listeners(std::string_view table, std::uint16_t port) {
  std::vector<TcpListener> out;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
    std::istringstream fields(line);
    std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    // The tx:rx and tr:when pairs are one word each, which makes the inode the tenth field. A row
    // with fewer fields is skipped.
    if (!(fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
          inode))
      continue;
    if (state != kListenState) continue;
    // The port is the hex text after the last colon: "0100007F:1F90" is port 0x1F90, or 8080.
    const auto colon = local.rfind(':');
    std::uint16_t local_port = 0;
    if (colon == std::string::npos ||
        !parse_number(std::string_view(local).substr(colon + 1), local_port, 16))
      continue;
    if (local_port != port) continue;
    TcpListener listener{local_port, 0, 0};
    if (!parse_number(uid, listener.uid, 10) || !parse_number(inode, listener.inode, 10)) continue;
    const std::string_view address = std::string_view(local).substr(0, colon);
    listener.takes_ipv4_loopback = address == "0100007F" || address == "00000000" ||
                                   address == "00000000000000000000000000000000" ||
                                   address == "0000000000000000FFFF00000100007F";
    out.push_back(listener);
  }
  return out;
}

namespace {

// The kernel's socket-diagnostics dump of one family's TCP listeners on the port, in the order
// /proc/net/tcp lists them. Asked for listeners only, the kernel walks its table of listening
// sockets alone; reading /proc/net/tcp walks every bucket of the connections' table as well,
// milliseconds on a machine with much memory, and the app checks its service's listener on every
// call. None when the dump cannot be had (then /proc is read).
std::optional<std::vector<TcpListener>> diag_listeners(int family, std::uint16_t port) {
  const OwnedFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = static_cast<std::uint8_t>(family);
  ask.request.sdiag_protocol = IPPROTO_TCP;
  // A mask with one bit for each state: 1 << 10 asks for listeners alone.
  ask.request.idiag_states = 1U << TCP_LISTEN;
  ask.request.id.idiag_sport = htons(port);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof ask))
    return std::nullopt;
  std::vector<TcpListener> out;
  // Aligned because the received bytes are read in place as message headers.
  alignas(nlmsghdr) char buffer[32768];
  for (;;) {
    // MSG_TRUNC: the whole message's length, so a cut one is told from a short one.
    const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, MSG_TRUNC);
    // Nothing received, an error or a message larger than the buffer leaves the loop for the
    // nullopt below, so a partial list is never returned.
    if (got <= 0 || static_cast<std::size_t>(got) > sizeof buffer) break;
    auto left = static_cast<unsigned>(got);
    // One datagram can carry several messages; NLMSG_NEXT steps to the next and lowers `left` by
    // the space passed.
    for (auto* m = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
      // Only the end mark makes the list complete, and an empty list is then a valid answer.
      if (m->nlmsg_type == NLMSG_DONE) return out;
      if (m->nlmsg_type == NLMSG_ERROR || m->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
      const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(m));
      if (msg->idiag_state != TCP_LISTEN || ntohs(msg->id.idiag_sport) != port) continue;
      TcpListener listener{port, msg->idiag_uid, msg->idiag_inode};
      // These bytes are in network order, so 127, 0, 0, 1 compares the same on every machine,
      // unlike the text in /proc. An IPv4 address fills only the first 4 of the 16 bytes.
      const auto* address = reinterpret_cast<const unsigned char*>(msg->id.idiag_src);
      static constexpr unsigned char kAny[16] = {};
      static constexpr unsigned char kLoopback4[4] = {127, 0, 0, 1};
      static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
      if (family == AF_INET)
        listener.takes_ipv4_loopback =
            std::memcmp(address, kAny, 4) == 0 || std::memcmp(address, kLoopback4, 4) == 0;
      else
        listener.takes_ipv4_loopback =
            std::memcmp(address, kAny, 16) == 0 ||
            (std::memcmp(address, kMapped, 12) == 0 && std::memcmp(address + 12, kLoopback4, 4) == 0);
      out.push_back(listener);
    }
  }
  return std::nullopt;  // the dump ended without its end mark
}

}  // namespace

// IPv4 listeners come first, then IPv6. Each family falls back to its table by itself, and only
// when its dump failed: an empty dump means that nobody listens.
std::vector<TcpListener> tcp_listeners_on(std::uint16_t port) {
  auto out = diag_listeners(AF_INET, port);
  if (!out) out = parse_tcp_listeners(read_whole("/proc/net/tcp"), port);
  auto v6 = diag_listeners(AF_INET6, port);
  if (!v6) v6 = parse_tcp_listeners(read_whole("/proc/net/tcp6"), port);
  out->insert(out->end(), v6->begin(), v6->end());
  return std::move(*out);
}

std::vector<std::filesystem::path> parse_unix_listeners(std::string_view table) {
  std::vector<std::filesystem::path> out;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    // Num RefCount Protocol Flags Type St Inode Path
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    // An unnamed socket has no eighth field, so its row fails here and is skipped.
    if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path)) continue;
    // __SO_ACCEPTCON: a socket that listens.
    unsigned long bits = 0;
    // A listener's flags read 00010000 in hex. Abstract names are printed with a leading '@', so
    // the test for '/' drops them.
    if (!parse_number(flags, bits, 16) || (bits & 0x10000UL) == 0 || !path.starts_with('/')) continue;
    out.emplace_back(path);
  }
  return out;
}

std::vector<std::filesystem::path> listening_unix_sockets() {
  return parse_unix_listeners(read_whole("/proc/net/unix"));
}

namespace {

// The processes holding the socket, the first only when `all` is false.
std::vector<int> holders_of(std::uint64_t inode, bool all) {
  // The text a descriptor's link shows for a socket: inode 4242 gives "socket:[4242]".
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  std::vector<int> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = ::readdir(proc)) {
    int pid = 0;
    // Skips entries that are not processes, such as "self" or "meminfo".
    if (!parse_number(std::string_view(entry->d_name), pid, 10)) continue;
    const std::string fd_dir = "/proc/" + std::string(entry->d_name) + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (!fds) continue;  // another user's process
    while (dirent* fd = ::readdir(fds)) {
      char target[64];
      const std::string link = fd_dir + "/" + fd->d_name;
      // readlink adds no terminating null, so the text is taken by its length. The longest wanted
      // text is 29 characters, so a link cut at 64 cannot match by accident.
      ssize_t n = ::readlink(link.c_str(), target, sizeof target);
      if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == wanted) {
        found.push_back(pid);
        // One match is enough: a process holding the socket through several descriptors is listed
        // once.
        break;
      }
    }
    ::closedir(fds);
    if (!all && !found.empty()) break;
  }
  ::closedir(proc);
  return found;
}

}  // namespace

std::optional<int> process_holding_socket(std::uint64_t inode) {
  auto found = holders_of(inode, false);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::vector<int> processes_holding_socket(std::uint64_t inode) {
  return holders_of(inode, true);
}

std::optional<bool> user_namespace_below_ours(int pid) {
  if (pid <= 0) return std::nullopt;
  struct stat ours {};
  // Device and inode together identify a namespace, so the walk below compares both.
  if (::stat("/proc/self/ns/user", &ours) != 0) return std::nullopt;
  const std::string path = "/proc/" + std::to_string(pid) + "/ns/user";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Up from theirs: ours on the way means theirs lies below it; the top of what this process may
  // see (EPERM) means it does not.
  for (int depth = 0;; ++depth) {
    struct stat at {};
    if (::fstat(fd, &at) != 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (at.st_dev == ours.st_dev && at.st_ino == ours.st_ino) {
      ::close(fd);
      // At depth 0 the process shares our namespace, which is not below it. If its namespace is a
      // grandchild of ours, the walk meets ours at depth 2 and answers true.
      return depth > 0;
    }
    // Gives a new descriptor for the parent namespace, so the current one can be closed and one at
    // most stays open.
    const int parent = ::ioctl(fd, NS_GET_PARENT);
    ::close(fd);
    if (parent < 0) return false;
    fd = parent;
  }
}

std::optional<std::string> process_program(int pid) {
  if (pid <= 0) return std::nullopt;
  std::error_code ec;
  // Reads the link's text without opening the program, so the name is still found after the file
  // was removed.
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec || target.empty()) return std::nullopt;
  return target.string();
}

bool program_is(std::string_view program, const std::filesystem::path& path) {
  std::error_code ec;
  // The kernel's name for a program has its symlinks resolved, so `path` is resolved too before
  // the texts are compared. The weak form also accepts a path whose file no longer exists.
  const std::string wanted = std::filesystem::weakly_canonical(path, ec).string();
  if (ec || wanted.empty()) return false;
  return program == wanted || program == wanted + " (deleted)";
}

}  // namespace tavrin::platform
