// The doors of an agents' session's own network, outside its namespace: unix sockets in a
// folder that the sandbox binds in, where a bridge inside (socat) hands over each connection made
// to a loopback port of the session's. A relay passes the bytes on to one loopback port of this
// machine (the service's API, the Ollama server the service checked); the engine proxy takes
// HTTP proxy requests (CONNECT, or a request in absolute form) and passes on only those to a host
// of its list, answering 403 to every other, so the engine reaches its own hosts and nothing else
// of the network or of this machine. Each door serves on a thread of its own until it is
// destroyed, which removes its socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "client/sandbox_network.h"
#include "platform/connection_table.h"

namespace tavrin::utils {

// One host a proxy may reach: a name or address, compared without regard to ASCII case, or
// "*.<domain>" for every name below the domain; and the port.
struct ProxyHost {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const ProxyHost&, const ProxyHost&) = default;
};

// "host:port" entries separated by commas or white space ("[::1]:8080" for an IPv6 address);
// an entry without a valid port or host is left out.
std::vector<ProxyHost> parse_proxy_hosts(std::string_view list);
// Whether `host` is a host name (letters, digits and hyphens in dot-separated labels) or an IP
// address: nothing else (a NUL, a control, "@", "%", "/") is a host a proxy goes to.
bool proxy_host_syntax_ok(std::string_view host);
// Whether `host`:`port` of a request is one of `allowed`; never for a host of bad syntax.
bool proxy_admits(const std::vector<ProxyHost>& allowed, std::string_view host, std::uint16_t port);

// How many connections a door holds at once, and when a proxy's tunnel that moves next to
// nothing is closed. Past either cap a new connection is closed at once (or takes the place of
// one of its session's still sending its request head). Each session (the network namespace a
// connection comes from) has a cap of its own in each door, and all doors of the program share
// one, so no session's connections shut another out, and all of them together cannot use up
// the program's descriptors.
struct DoorLimits {
  std::size_t per_session = 64;
  // A tunnel that moves less than a kilobyte in this time is closed, however it trickles.
  std::chrono::milliseconds idle = std::chrono::minutes(5);
  // The table shared by all doors; none: the program's own (a quarter of its descriptor cap).
  std::shared_ptr<platform::ConnectionTable> all;
};

class NetworkDoor {
 public:
  virtual ~NetworkDoor() = default;
  virtual const std::filesystem::path& socket() const = 0;
};

// Listens on `socket` (a stale one is replaced; mode 0600; the folder must exist and be the
// owner's alone) and passes each connection on to 127.0.0.1:`port`.
Result<std::unique_ptr<NetworkDoor>> open_relay(const std::filesystem::path& socket, std::uint16_t port,
                                                DoorLimits limits = {});
// Listens on `socket` as the engine proxy admitting `allowed`.
Result<std::unique_ptr<NetworkDoor>> open_engine_proxy(const std::filesystem::path& socket,
                                                       std::vector<ProxyHost> allowed,
                                                       DoorLimits limits = {});
// Listens on this machine's 127.0.0.1:`port` and passes each connection on to `socket`, which a
// session makes inside (a way in, for an engine's sign-in callback from the person's browser).
// The session writes that folder: only a socket standing at the name is connected to, never
// one a link there leads to.
Result<std::unique_ptr<NetworkDoor>> open_way_in(std::uint16_t port, const std::filesystem::path& socket);

// The doors this program holds open for its sessions, in one folder of its own (0700) in the
// runtime folder ($XDG_RUNTIME_DIR, else the temporary folder): "quobel-network-<program
// name>-<vault key>" for the vault the doors belong to (belong_to), kept from one run of the
// program to the next so that the sessions an earlier run for the vault started find the doors a
// later one opens there, and no run for another vault ever opens doors there; or
// "quobel-network-<pid>" while another running program holds that one (a lock on the folder
// says whose it is). Made on first use, when the pid folders of programs that ended without
// removing theirs go.
// Each door (`name` within the folder, "<session>/<door>" for a session's own) is opened once and
// kept while this program runs; asked again with another target, it is opened anew. Safe from
// any thread.
class SessionDoors {
 public:
  static SessionDoors& of_this_program();
  SessionDoors();
  ~SessionDoors();
  SessionDoors(const SessionDoors&) = delete;
  SessionDoors& operator=(const SessionDoors&) = delete;

  // The vault the doors belong to, by the key of its cache folder (client/vault_cache_key.h):
  // taken before the folder is first used, and left as it is after. None: the program's own.
  void belong_to(std::string_view vault_key);
  // The folder, made when missing; where it would be when it cannot be made (with the reason).
  Result<std::filesystem::path> folder();
  // The engine proxy `name` admitting `allowed`; a tunnel that passes nothing for
  // QUOBEL_ENGINE_PROXY_IDLE_SECONDS (else five minutes) is closed.
  Result<void> proxy(std::string_view name, std::vector<ProxyHost> allowed);
  Result<void> relay(std::string_view name, std::uint16_t port);
  Result<void> way_in(std::string_view name, std::uint16_t port);
  // The service's own API port, for its sessions' API door (none: no service here). It is kept
  // in the folder: the sessions a run leaves running reach the API on that port only.
  void set_api_port(std::uint16_t port);
  std::optional<std::uint16_t> api_port();
  // The port the run that held the folder before this one kept there (none: none kept).
  std::optional<std::uint16_t> earlier_api_port();
  // The Ollama server found last as the service's or the person's (none: not found yet).
  void set_ollama_port(std::uint16_t port);
  std::optional<std::uint16_t> ollama_port();

 private:
  using DoorOpener = std::function<Result<std::unique_ptr<NetworkDoor>>(const std::filesystem::path& socket)>;
  // The door `name` to `target`, opened by `open` at its socket in the folder unless it is open
  // to that target already; `frees_first`: an earlier door of the name goes before the new opens.
  Result<void> open_door(std::string_view name, std::string target, bool frees_first, const DoorOpener& open);

  struct State;
  std::unique_ptr<State> state_;
  std::mutex lock_;
};

// The facts of `engine`'s sessions' own networks through this program's doors (its folder and
// the engine's two proxies, client/sandbox_network.h), opened now where they are not yet. A door
// that cannot be opened is said in the log; its bridge inside then reaches nothing.
client::SandboxNetworkFacts engine_network_facts(models::AgentHarnessKind engine);
// The same in a folder of the session's own within this program's doors (bound in writable),
// with a way in from the host's 127.0.0.1:<port> for each of `ways_in` (a door that cannot be
// opened, the port taken, is said in the log and left out).
client::SandboxNetworkFacts session_network_facts(std::string_view session, models::AgentHarnessKind engine,
                                                  const std::vector<std::uint16_t>& ways_in);

}  // namespace tavrin::utils
