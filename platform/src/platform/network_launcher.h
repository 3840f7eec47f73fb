// The first program inside an agents' sandbox whose network is its own (a network namespace in
// which only the loopback device is up): it starts the bridges that give the session's loopback
// ports their way out, each a socat listening on 127.0.0.1:<port> inside and handing every
// connection to a unix socket bound in from outside (the service's API, the engine proxy), waits
// until they listen, fences the session in with Landlock where the kernel has it (TCP connections
// only to the session's own ports, no named unix socket but in the folders it is given), and then
// runs the session's command and waits for it. The bridges are started before the fence, so they
// alone reach the sockets outside. Every process of the sandbox ends with its command and with its
// launcher: the bridges are the launcher's children, ended once the command has ended and by the
// kernel (a parent-death signal) should the launcher end first, however; the terminal's signals
// are the command's, never the launcher's.
//
// A well-kept program (Debian's socat) carries the bytes: there is nothing to parse, and the
// session's own processes could read and change a bridge of ours anyway, being theirs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/landlock.h"

namespace tavrin::platform {

// 127.0.0.1:`port` inside, bridged to the unix socket `socket` (a path inside the sandbox).
struct NetworkBridge {
  std::uint16_t port = 0;
  std::filesystem::path socket;
  friend bool operator==(const NetworkBridge&, const NetworkBridge&) = default;
};

struct NetworkLaunch {
  std::vector<NetworkBridge> bridges;
  // Ways in: a unix socket made at `socket` (in a doors' folder bound in writable), each
  // connection to it handed to 127.0.0.1:`port` inside (an engine's sign-in callback).
  std::vector<NetworkBridge> inbound;
  // The TCP ports the session may connect to where Landlock has network rules (the bridges'
  // ports are added); empty besides them: only the bridges.
  std::vector<std::uint16_t> connect_ports;
  // Where Landlock can fence named unix sockets: the folders beneath which the session may
  // connect to one. Empty: none.
  std::vector<std::filesystem::path> socket_folders;
  friend bool operator==(const NetworkLaunch&, const NetworkLaunch&) = default;
};

// The hidden first argument with which quobeld and quobel act as the network launcher.
inline constexpr std::string_view kNetworkLauncherArgument = "--quobel-network-launcher";

// The bridge program: /usr/bin/socat, or QUOBEL_SOCAT when set (tests stand one in). Never a
// PATH search.
std::string bridge_program();

// `<program> --quobel-network-launcher [--bridge <port>=<socket>]… [--inbound <port>=<socket>]…
// [--connect <port>]… [--sockets <folder>]… -- <command…>`.
std::vector<std::string> network_launcher_argv(const std::string& program, const NetworkLaunch& launch,
                                               const std::vector<std::string>& command);

// The launch and the command an argv of network_launcher_argv names after the hidden argument;
// none when it is not one.
std::optional<std::pair<NetworkLaunch, std::vector<std::string>>> read_network_launcher_argv(
    const std::vector<std::string>& args);

// With kNetworkLauncherArgument as the first argument, the launcher: it returns its exit code
// (126 when a bridge does not start or the fence cannot be put up, 127 when the command cannot be
// run, having said why on standard error), else the command's (128 and the signal when a signal
// ended it); with no bridge it becomes the command; else none. Called through
// sandbox_launcher_main, first in the main of every program that starts such sandboxes.
std::optional<int> network_launcher_main(int argc, char** argv);

// Puts this process (and what it starts from now on) under the launch's Landlock fence; nothing
// is done where the kernel has neither kind of rule. False, with `why`, when it cannot be done.
bool fence_network(const NetworkLaunch& launch, std::string& why);

}  // namespace tavrin::platform
