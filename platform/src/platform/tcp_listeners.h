// Listening TCP sockets of this machine and the processes behind them, read from /proc: who
// listens on a port (and under which user), which process holds a socket, and what program a
// process runs. Another user's processes may be hidden from us; they then count as not found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin::platform {

struct TcpListener {
  std::uint16_t port = 0;
  std::uint32_t uid = 0;    // the user that owns the socket
  std::uint64_t inode = 0;  // names the socket in /proc/<pid>/fd
  // Bound where a connection to 127.0.0.1 of its port lands: 127.0.0.1, 0.0.0.0, "::" or
  // "::ffff:127.0.0.1".
  bool takes_ipv4_loopback = false;
};

// Sockets in the LISTEN state on `port` (IPv4 and IPv6, any local address), as /proc/net/tcp
// and /proc/net/tcp6 list them (asked of the kernel's socket diagnostics, which answer the same
// without walking every connection). Empty when nothing listens or the tables cannot be read.
std::vector<TcpListener> tcp_listeners_on(std::uint16_t port);

// Reads listeners out of the text of one /proc/net/tcp-style table. For tests.
std::vector<TcpListener> parse_tcp_listeners(std::string_view table, std::uint16_t port);

// The paths of the named unix sockets listening on this machine, as /proc/net/unix lists them
// (absolute paths only; an abstract socket has none).
std::vector<std::filesystem::path> listening_unix_sockets();
// Reads them out of the text of a /proc/net/unix table. For tests.
std::vector<std::filesystem::path> parse_unix_listeners(std::string_view table);

// The process holding the socket `inode` open, among the processes whose descriptors we may
// read; none when no such process is found.
std::optional<int> process_holding_socket(std::uint64_t inode);
// Every such process, in the order /proc lists them.
std::vector<int> processes_holding_socket(std::uint64_t inode);

// Whether the process runs in a user namespace made below this process's, as everything in an
// agents' sandbox does (each makes one of its own) and no program the person starts does: false
// for this process's own namespace and for one above it (the machine outside, seen from inside a
// sandbox). None when the process is gone or its namespace cannot be read.
std::optional<bool> user_namespace_below_ours(int pid);

// The program the process runs (/proc/<pid>/exe), with " (deleted)" at the end when that file
// was removed or replaced since it started; none when the process is gone or not ours to read.
std::optional<std::string> process_program(int pid);

// True when `program` (from process_program) is the file at `path` or the file that stood at
// `path` when the process started and has been replaced since.
bool program_is(std::string_view program, const std::filesystem::path& path);

}  // namespace tavrin::platform
