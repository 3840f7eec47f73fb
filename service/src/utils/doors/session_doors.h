// The vault's doors folder: where this program keeps the doors (network_doors.h) of its
// sessions, from one run to the next, and the facts a sandbox of a session is given of them.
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
#include "models/app_features.h"
#include "platform/connection_table.h"
#include "utils/doors/network_doors.h"

namespace tavrin::utils {

// The doors this program holds open for its sessions, in one folder of its own (0700) in the
// runtime folder ($XDG_RUNTIME_DIR, else the temporary folder): "quobel-network-<program
// name>-<vault key>" for the vault the doors belong to (belong_to), kept from one run of the
// program to the next so that the sessions an earlier run for the vault started find the doors a
// later one opens there, and no run for another vault ever opens doors there; or
// "quobel-network-<pid>" while another running program holds that one (a lock on the folder
// says whose it is). Made on first use, when the pid folders of programs that ended without
// removing theirs go, and made again on the use after it is found gone (its doors with it).
// Each session's doors lie in a folder of its own, "sessions/<session>" (0700), which that
// session's sandbox alone binds in: a door knows the session it is for, and all doors of a session
// share one table of connections (door_admission.h). Each door is opened once and kept while this
// program runs or until its session's doors are closed; asked again with another target, it is
// opened anew. Safe from any thread.
class SessionDoors {
 public:
  static SessionDoors& of_this_program();
  // `all`: the table all the doors share (none: the program's own, door_admission.h).
  explicit SessionDoors(std::shared_ptr<platform::ConnectionTable> all = nullptr);
  ~SessionDoors();
  SessionDoors(const SessionDoors&) = delete;
  SessionDoors& operator=(const SessionDoors&) = delete;

  // The vault the doors belong to, by the key of its cache folder (client/vault_cache_key.h), and
  // the folder that key is made from: taken before the folder is first used, and left as it is
  // after. No key: the program's own. The folder is marked with `vault_root`
  // (utils/files/vault_mark.h), so that once it is gone its doors' folder is known left over.
  void belong_to(std::string_view vault_key, const std::filesystem::path& vault_root = {});
  // The folder, made when missing or no longer the one this program locked; where it would be
  // when it cannot be made (with the reason).
  Result<std::filesystem::path> folder();
  // The folder of `session`'s own doors, made when missing (a session's name is one plain file
  // name; anything else is refused).
  Result<std::filesystem::path> session_folder(std::string_view session);
  // `session`'s door `door` (a file name in its folder): the engine proxy admitting `allowed`
  // (a tunnel that moves less than a kilobyte in QUOBEL_ENGINE_PROXY_IDLE_SECONDS, else five
  // minutes, is closed), a relay to 127.0.0.1:`port` whose connections are marked as that
  // session's (door_peers.h), or a way in from the host's 127.0.0.1:`port`.
  Result<void> proxy(std::string_view session, std::string_view door, std::vector<ProxyHost> allowed);
  Result<void> relay(std::string_view session, std::string_view door, std::uint16_t port);
  Result<void> way_in(std::string_view session, std::string_view door, std::uint16_t port);
  // Ends every door of `session` and removes its folder (what its sandbox left there too).
  void close_session(std::string_view session);
  // The sessions whose folders lie in the doors' folder, whether or not this run opened them; none
  // (and no folder made) where no run left one.
  std::vector<std::string> session_folders();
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
  using DoorOpener = std::function<Result<std::unique_ptr<NetworkDoor>>(const std::filesystem::path& socket,
                                                                        DoorLimits limits)>;
  // `session`'s door `door` to `target`, opened by `open` at its socket in the session's folder
  // unless it is open to that target already; `frees_first`: an earlier door of the name goes
  // before the new opens.
  Result<void> open_door(std::string_view session, std::string_view door, std::string target,
                         bool frees_first, const DoorOpener& open);

  struct State;
  std::unique_ptr<State> state_;
  std::shared_ptr<platform::ConnectionTable> all_;
  std::mutex lock_;
};

// Removes the doors' folders this user's programs left that no running program holds: those of
// programs that ended without removing theirs ("quobel-network-<pid>"), and this program's for a
// vault that is gone (its mark says so, and its name is the one this program gives that vault's
// folder). Never a link, another user's folder or one whose mark does not read. Blocking.
void remove_left_over_doors();

// What a session's doors pass on besides the engine's two proxies.
struct SessionDoorsAsked {
  models::AgentHarnessKind engine = models::AgentHarnessKind::claude;
  std::optional<std::uint16_t> api;     // the service's API on this port, marked as the session's
  std::optional<std::uint16_t> ollama;  // the Ollama server on this port
  // A way in from the host's 127.0.0.1:<port> for each (the folder is then bound in writable).
  std::vector<std::uint16_t> ways_in;
};

// The facts of `session`'s own network through its own doors in this program's doors' folder
// (client/sandbox_network.h), opened now where they are not yet: the engine's two proxies and
// what `asked` names. A door that cannot be opened is said in the log and left out (its bridge
// inside then reaches nothing); no doors at all when the folder cannot be made.
client::SandboxNetworkFacts session_network_facts(std::string_view session, const SessionDoorsAsked& asked);

// The folder the runs without a session of their own share (the engine's checks, the review pass,
// an install): a name no session has. Its doors pass on to no API.
inline constexpr std::string_view kRunsDoors = ".runs";

}  // namespace tavrin::utils
