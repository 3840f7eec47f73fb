#include "client/sandbox_network.h"

#include <cstdlib>

#include <fmt/format.h>

#include "platform/agent_sandbox.h"
#include "platform/network_launcher.h"
#include "platform/tcp_listeners.h"

namespace tavrin::client {

namespace {

namespace fs = std::filesystem;

// Claude Code's API, its sign-in pages and their token exchange.
constexpr std::string_view kClaudeHosts[] = {
    "api.anthropic.com:443", "console.anthropic.com:443", "statsig.anthropic.com:443",
    "claude.ai:443",         "platform.claude.com:443",
};
// The builds Claude Code installs and updates itself from: for the install and update steps
// only, as the bucket host serves anyone's buckets.
constexpr std::string_view kClaudeUpdateHosts[] = {"downloads.claude.ai:443", "storage.googleapis.com:443"};
// Codex's API and the ChatGPT sign-in and account hosts it talks to.
constexpr std::string_view kCodexHosts[] = {
    "api.openai.com:443",
    "auth.openai.com:443",
    "chatgpt.com:443",
};
// Where npm installs and updates an engine from.
constexpr std::string_view kRegistryHosts[] = {"registry.npmjs.org:443"};

// The variables the engines, npm, git and curl take their proxy from; the loopback stays direct
// (the bridges are there).
constexpr std::string_view kProxyVariables[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"};
constexpr std::string_view kNoProxy = "localhost,127.0.0.1,::1";

}  // namespace

std::vector<std::string> engine_proxy_hosts(models::AgentHarnessKind engine, bool installing) {
  std::vector<std::string> hosts;
  if (const char* chosen = std::getenv("QUOBEL_ENGINE_HOSTS"); chosen && *chosen) {
    std::string_view rest = chosen;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      if (const std::string_view entry = rest.substr(0, comma); !entry.empty()) hosts.emplace_back(entry);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return hosts;
  }
  if (engine == models::AgentHarnessKind::codex)
    for (std::string_view host : kCodexHosts) hosts.emplace_back(host);
  else
    for (std::string_view host : kClaudeHosts) hosts.emplace_back(host);
  if (installing && engine != models::AgentHarnessKind::codex)
    for (std::string_view host : kClaudeUpdateHosts) hosts.emplace_back(host);
  if (installing)
    for (std::string_view host : kRegistryHosts) hosts.emplace_back(host);
  return hosts;
}

std::string way_in_door(std::uint16_t port) {
  return fmt::format("in-{}.sock", port);
}

void add_own_network(platform::AgentSandbox& sandbox, const SandboxNetworkFacts& facts, bool installing) {
  platform::SandboxNetwork& network = sandbox.network;
  network.kind = platform::SandboxNetworkKind::own;
  network.doors = facts.doors;
  network.launcher = platform::network_launcher_program();
  const fs::path inside(platform::kNetworkDoorsInside);
  auto& bridges = network.launch.bridges;
  // The service's and Ollama's ports are where the programs inside look for them; the proxy's is
  // ours to choose, clear of them.
  if (facts.api_port) bridges.push_back({*facts.api_port, inside / kApiDoor});
  if (facts.ollama_port && facts.ollama_port != facts.api_port)
    bridges.push_back({*facts.ollama_port, inside / kOllamaDoor});
  std::uint16_t proxy_port = kSessionProxyPort;
  while (proxy_port == facts.api_port || proxy_port == facts.ollama_port) ++proxy_port;
  bridges.insert(bridges.begin(), {proxy_port, inside / (installing ? kInstallProxyDoor : kEngineProxyDoor)});
  for (std::uint16_t port : facts.own_ports) network.launch.connect_ports.push_back(port);
  for (std::uint16_t port : facts.ways_in)
    network.launch.inbound.push_back({port, inside / way_in_door(port)});
  network.doors_writable = !facts.ways_in.empty();
  // Where Landlock cannot fence named unix sockets, the null device lies over each that listens
  // now; one made after the session starts stays in its reach there.
  if (!platform::landlock_fences_unix_sockets())
    for (std::filesystem::path& socket : platform::listening_unix_sockets())
      sandbox.closed_files.push_back(std::move(socket));
  const std::string proxy = fmt::format("http://127.0.0.1:{}", proxy_port);
  for (std::string_view name : kProxyVariables) network.env.emplace_back(std::string(name), proxy);
  network.env.emplace_back("NO_PROXY", std::string(kNoProxy));
  network.env.emplace_back("no_proxy", std::string(kNoProxy));
}

}  // namespace tavrin::client
