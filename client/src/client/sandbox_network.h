// The network of the agents' sandbox runs: a network namespace of each session's own, in which
// only its loopback answers. Its ways out are the doors its program holds outside (unix sockets
// in a folder of that program's, utils/doors/session_doors.h), bridged in to the loopback ports
// where the session's programs look for them: the service's API on the service's own port (where
// the tools find it through daemon.port), the Ollama server the service checked on its port, and
// the engine proxy on kSessionProxyPort, named in the proxy variables. The proxy admits the hosts
// of the engine (its API and sign-in hosts), and the package registry too for a run that
// installs one. Nothing else of the machine is in reach: no loopback listener of its, and no named
// unix socket: Landlock fences them where the kernel has it, elsewhere the null device lies over
// each that listens when the session starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_features.h"

namespace tavrin::platform {
struct AgentSandbox;
}

namespace tavrin::client {

// The doors' names in their folder.
inline constexpr std::string_view kApiDoor = "api.sock";
inline constexpr std::string_view kOllamaDoor = "ollama.sock";
inline constexpr std::string_view kEngineProxyDoor = "engine-proxy.sock";
inline constexpr std::string_view kInstallProxyDoor = "install-proxy.sock";

// Where the engine proxy answers inside a session (the next port up when the service's or
// Ollama's is this one).
inline constexpr std::uint16_t kSessionProxyPort = 3128;

// What the program that starts a run knows of the doors it holds open for its sessions.
struct SandboxNetworkFacts {
  std::filesystem::path doors;               // the folder outside, holding the two proxies
  std::optional<std::uint16_t> api_port;     // the service's API, when its door is open
  std::optional<std::uint16_t> ollama_port;  // the Ollama server's, when its door is open
  // Ports that the session's own programs serve and its others use (the automation browser's
  // DevTools port): allowed where Landlock fences TCP connections.
  std::vector<std::uint16_t> own_ports = {};
  // Ways in: the host's 127.0.0.1:<port> passed on to the same port inside, through a socket the
  // session makes in its doors' folder (then its own, bound in writable): the engine's sign-in
  // callback, which the person's browser calls.
  std::vector<std::uint16_t> ways_in = {};
};

// Where `codex login` takes the person's browser back to (http://localhost:1455/auth/callback).
inline constexpr std::uint16_t kCodexSignInPort = 1455;

// The name of the socket of the way in to `port` in the doors' folder.
std::string way_in_door(std::uint16_t port);

// The hosts the proxy for `engine` admits ("host:port"): its API and sign-in hosts; with the
// engine's update hosts and the package registry's when `installing` (the install and update
// steps, never a round). QUOBEL_ENGINE_HOSTS, when set (a comma-separated list), takes their
// place: tests stand hosts of their own in.
std::vector<std::string> engine_proxy_hosts(models::AgentHarnessKind engine, bool installing);

// Gives `sandbox` a network of its own through `facts`' doors, with the install proxy when
// `installing`: the bridges, the proxy variables, the network launcher (this program). Without
// the launcher program nothing is changed here, and the sandbox's probe says why it cannot run.
void add_own_network(platform::AgentSandbox& sandbox, const SandboxNetworkFacts& facts, bool installing);

}  // namespace tavrin::client
