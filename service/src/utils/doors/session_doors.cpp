#include "utils/doors/session_doors.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/log.h"
#include "platform/file_beneath.h"
#include "platform/private_folder.h"
#include "utils/doors/door_admission.h"
#include "utils/files/atomic_write.h"
#include "utils/files/io_error.h"
#include "utils/files/paths.h"
#include "utils/files/remove_beneath.h"
#include "utils/files/vault_mark.h"

namespace tavrin::utils {

namespace {

constexpr std::string_view kFolderLog = "tavrin::utils::session_doors";

// How long an engine proxy's tunnel may move less than kTunnelLeastBytes:
// QUOBEL_ENGINE_PROXY_IDLE_SECONDS (1 to a day), else five minutes.
std::chrono::milliseconds proxy_idle_time() {
  constexpr std::chrono::milliseconds kDefault = std::chrono::minutes(5);
  const char* text = std::getenv("QUOBEL_ENGINE_PROXY_IDLE_SECONDS");
  if (text == nullptr) return kDefault;
  const std::string_view view(text);
  long seconds = 0;
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), seconds);
  if (ec != std::errc() || end != view.data() + view.size() || seconds < 1 || seconds > 86'400)
    return kDefault;
  return std::chrono::seconds(seconds);
}

}  // namespace

struct SessionDoors::State {
  std::filesystem::path folder;
  struct Open {
    std::string target;
    std::unique_ptr<NetworkDoor> door;
  };
  // By "<session>/<door>".
  std::map<std::string, Open, std::less<>> doors;
  // Each session's table, which all of its doors share.
  std::map<std::string, std::shared_ptr<platform::ConnectionTable>, std::less<>> tables;
  std::optional<std::uint16_t> api_port;
  std::optional<std::uint16_t> ollama_port;
  platform::OwnedFd folder_lock;  // held open while the program runs: its lock keeps the folder this run's
  std::optional<std::uint16_t> earlier_api_port;  // what the run that left the folder listened on
  std::string vault_key;                          // none: the program's doors, of no vault
  std::filesystem::path vault_root;               // what the key is made from, marked in the folder
  ~State() { doors.clear(); }                     // the doors before the folder's lock
};

namespace {

constexpr std::string_view kDoorsPrefix = "quobel-network-";

// The doors' folders of this user's programs that ended without removing theirs.
void remove_ended_doors(const std::filesystem::path& base) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kDoorsPrefix)) continue;
    int pid = 0;
    const std::string_view digits = std::string_view(name).substr(kDoorsPrefix.size());
    auto [at, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (parsed != std::errc() || at != digits.data() + digits.size() || pid == ::getpid() || pid <= 0)
      continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::kill(pid, 0) == 0 || errno == EPERM) continue;
    std::error_code ignored;
    // An ended run's own doors folder (checked ours above); rounds get descriptors, never its name.
    std::filesystem::remove_all(it->path(), ignored);
  }
}

// A program name as a folder's: letters, digits, '-' and '_' only; none when nothing is left.
std::string program_folder_name(std::string_view name) {
  std::string out;
  for (const char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      out += c;
  // Digits alone would read as a pid's folder, which another program sweeps.
  if (out.find_first_not_of("0123456789") == std::string::npos) out.clear();
  return out.substr(0, 64);
}

// "quobel-network-<program name>", and "-<vault key>" after it for a vault's; none for a program
// whose name leaves nothing. A key too long for a folder's name keeps its start and a digest.
std::optional<std::string> program_doors_name(const std::string& vault_key) {
  const std::string program = program_folder_name(program_invocation_short_name);
  if (program.empty()) return std::nullopt;
  std::string name = std::string(kDoorsPrefix) + program;
  if (vault_key.empty()) return name;
  constexpr std::size_t kKeyRoom = 160;
  if (vault_key.size() <= kKeyRoom) return name + "-" + vault_key;
  return fmt::format("{}-{}-{}", name, vault_key.substr(0, kKeyRoom - 33),
                     crypto::digest_hex(crypto::Hash::sha256, vault_key).substr(0, 32));
}

constexpr std::string_view kApiPortFile = "api-port";
// The mark of the vault a folder's doors belong to (utils/files/vault_mark.h).
constexpr std::string_view kVaultMarkFile = "vault";

// Empties the doors' folder `name` of `base` (its descriptor, held locked) and removes it: its
// files and dead sockets only, through that descriptor, and only while the name is still that
// folder. False when something stayed (a folder inside is no door's, and keeps it).
bool remove_doors_folder(int base, const std::string& name, int folder) {
  for (const platform::FolderEntry& entry : platform::list_folder(folder))
    if (entry.type == platform::EntryType::folder ||
        (::unlinkat(folder, entry.name.c_str(), 0) != 0 && errno != ENOENT))
      return false;
  struct stat held {};
  struct stat named {};
  if (::fstat(folder, &held) != 0 || ::fstatat(base, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino)
    return false;
  return ::unlinkat(base, name.c_str(), AT_REMOVEDIR) == 0;
}

// This program's doors' folders for vaults that are gone, that no running program holds.
void remove_gone_vaults_doors(const std::filesystem::path& base_path) {
  const auto own = program_doors_name({});
  if (!own) return;
  const std::string prefix = *own + "-";
  const platform::OwnedFd base(::open(base_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base) return;
  for (const platform::FolderEntry& entry : platform::list_folder(base.get())) {
    if (entry.type != platform::EntryType::folder || !entry.name.starts_with(prefix)) continue;
    platform::OwnedFd folder(
        ::openat(base.get(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!folder || ::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    const platform::FileRead read =
        platform::read_file_beneath(folder.get(), kVaultMarkFile, {.limit = 8192, .text = true, .own = true});
    if (read.fault != platform::FileFault::none) continue;
    const auto mark = parse_vault_mark(read.bytes);
    // The folder this program gives that vault, and no other: a mark copied into another
    // vault's folder removes nothing.
    if (!mark || program_doors_name(vault_cache_key(mark->vault.string(), false)) != entry.name ||
        !vault_gone(*mark))
      continue;
    // Held by a program that runs (a service whose vault was removed under it): left to it.
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
    const std::filesystem::path path = base_path / entry.name;
    if (remove_doors_folder(base.get(), entry.name, folder.get()))
      TV_INFO(kFolderLog, "removed {}: the doors of the vault {}, which is gone", path.string(),
              mark->vault.string());
    else
      TV_WARN(kFolderLog, "the doors of the vault {}, which is gone, could not all be removed from {}",
              mark->vault.string(), path.string());
  }
}

// The port an earlier run wrote in the folder it held (`folder`: its descriptor); none when there
// is none or it is not a port.
std::optional<std::uint16_t> read_api_port(int folder) {
  const platform::FileRead read =
      platform::read_file_beneath(folder, kApiPortFile, {.limit = 15, .text = true});
  if (read.fault != platform::FileFault::none || read.bytes.empty()) return std::nullopt;
  std::string_view digits(read.bytes);
  if (digits.ends_with('\n')) digits.remove_suffix(1);
  return door_port_number(digits);
}

// Kept in the folder for the next run: the sessions this one leaves running reach the API on
// this port alone.
void write_api_port(const std::filesystem::path& folder, std::uint16_t port) {
  if (auto written = atomic_write_file_blocking(folder / kApiPortFile, fmt::format("{}\n", port)); !written)
    TV_WARN(kFolderLog, "the sessions' API port cannot be kept for the next run: {}",
            written.error().to_string());
}

// The vault's folder marked in its doors' folder, for the sweep of a later run (none marked for a
// folder it cannot look at).
void mark_vault(const std::filesystem::path& folder, const std::filesystem::path& vault) {
  const auto mark = vault.empty() ? std::nullopt : vault_mark_text(vault);
  if (!mark) return;
  if (auto written = atomic_write_file_blocking(folder / kVaultMarkFile, *mark, 0600); !written)
    TV_WARN(kFolderLog, "the doors' folder {} cannot be marked with its vault: {}", folder.string(),
            written.error().to_string());
}

// Where the doors' folders are: the runtime folder, else the temporary one.
std::filesystem::path doors_base() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime && *runtime == '/' && std::filesystem::is_directory(runtime, ec)) return runtime;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  return base.empty() ? std::filesystem::path("/tmp") : base;
}

// `folder` made when missing, checked to be this user's private folder (no link), and locked
// for this run: its descriptor, which holds the lock while the program runs; busy when another
// running program holds it.
Result<platform::OwnedFd> hold_doors_folder(const std::filesystem::path& folder) {
  // One made by someone else in a shared temporary folder is not ours to use: refused, never
  // closed to its maker.
  platform::PrivateFolderOpen opened = platform::open_private_folder(folder, false);
  switch (opened.fault) {
    case platform::FolderFault::none:
      break;
    case platform::FolderFault::cannot_make:
      return fail(io_error(opened.err).context(fmt::format("making {}", folder.string())));
    case platform::FolderFault::cannot_open:
      return fail(io_error(opened.err).context(fmt::format("opening {}", folder.string())));
    default:
      return fail(ErrorKind::io, fmt::format("{} is not a private folder of this user's", folder.string()));
  }
  if (::flock(opened.fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK)
      return fail(ErrorKind::busy, fmt::format("{} is another program's", folder.string()));
    return fail(io_error(error).context(fmt::format("locking {}", folder.string())));
  }
  return std::move(opened.fd);
}

// Whether the folder at `folder` is still the one `held` locks: one removed (a clean-up of the
// runtime folder) or put back by another leaves the lock on a folder no session can reach.
bool still_held(const std::filesystem::path& folder, const platform::OwnedFd& held) {
  struct stat locked {};
  struct stat named {};
  return ::fstat(held.get(), &locked) == 0 && locked.st_nlink > 0 && ::lstat(folder.c_str(), &named) == 0 &&
         locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

}  // namespace

SessionDoors& SessionDoors::of_this_program() {
  // Never destroyed: its doors serve until the program ends, whatever ends it.
  static SessionDoors* const doors = new SessionDoors();
  return *doors;
}

SessionDoors::SessionDoors(std::shared_ptr<platform::ConnectionTable> all)
    : all_(all ? std::move(all) : program_door_table()) {}
SessionDoors::~SessionDoors() = default;

Result<std::filesystem::path> SessionDoors::folder() {
  std::lock_guard held(lock_);
  if (!state_) state_ = std::make_unique<State>();
  if (!state_->folder.empty()) {
    if (still_held(state_->folder, state_->folder_lock)) return state_->folder;
    // Gone: made again below, its doors opened anew there as they are asked for.
    TV_INFO(kFolderLog, "the sessions' doors folder {} is gone; making it again", state_->folder.string());
    state_->doors.clear();
    state_->tables.clear();
    state_->folder_lock.reset();
    state_->folder.clear();
    state_->earlier_api_port.reset();
  }
  const std::filesystem::path base = doors_base();
  remove_ended_doors(base);
  // The program's own name first: sessions still running from an earlier run of it bound that
  // folder, so its doors opened again there reach them. Held by a run still going, the folder
  // is this run's alone.
  std::vector<std::string> names;
  if (auto own = program_doors_name(state_->vault_key)) names.push_back(std::move(*own));
  names.push_back(fmt::format("{}{}", kDoorsPrefix, ::getpid()));
  std::string reason;
  for (const std::string& name : names) {
    auto held_folder = hold_doors_folder(base / name);
    if (held_folder) {
      state_->folder = base / name;
      state_->folder_lock = std::move(*held_folder);
      state_->earlier_api_port = read_api_port(state_->folder_lock.get());
      if (state_->api_port) write_api_port(state_->folder, *state_->api_port);
      if (name == names.front() && !state_->vault_key.empty()) mark_vault(state_->folder, state_->vault_root);
      return state_->folder;
    }
    reason = held_folder.error().to_string();
  }
  return fail(ErrorKind::io, reason);
}

void remove_left_over_doors() {
  const std::filesystem::path base = doors_base();
  remove_ended_doors(base);
  remove_gone_vaults_doors(base);
}

namespace {

std::string hosts_text(const std::vector<ProxyHost>& hosts) {
  std::string text;
  for (const ProxyHost& host : hosts) text += fmt::format("{}:{},", host.host, host.port);
  return text;
}

}  // namespace

namespace {

constexpr std::string_view kSessionsFolder = "sessions";

// Whether `session` names one folder of the sessions' doors: one plain file name.
bool session_folder_name(std::string_view session) {
  return !session.empty() && session != "." && session != ".." && session.size() <= 200 &&
         session.find('/') == std::string_view::npos && session.find('\0') == std::string_view::npos;
}

}  // namespace

Result<std::filesystem::path> SessionDoors::session_folder(std::string_view session) {
  if (!session_folder_name(session))
    return fail(ErrorKind::invalid_input, fmt::format("{} names no session's doors", session));
  auto at = folder();
  if (!at) return fail(std::move(at.error()));
  const std::filesystem::path sessions = *at / kSessionsFolder;
  const std::filesystem::path own = sessions / session;
  for (const std::filesystem::path& made : {sessions, own})
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
      return fail(io_error(errno).context(fmt::format("making {}", made.string())));
  // Made by this program in its own private folder: a link or anything else there is not ours.
  struct stat st {};
  if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return fail(ErrorKind::io, fmt::format("{} is not a folder of this program's", own.string()));
  return own;
}

Result<void> SessionDoors::open_door(std::string_view session, std::string_view door, std::string target,
                                     bool frees_first, const DoorOpener& open) {
  auto at = session_folder(session);
  if (!at) return fail(std::move(at.error()));
  const std::string name = fmt::format("{}/{}", session, door);
  std::lock_guard held(lock_);
  if (auto open_now = state_->doors.find(name);
      open_now != state_->doors.end() && open_now->second.target == target)
    return {};
  if (frees_first) state_->doors.erase(name);
  std::shared_ptr<platform::ConnectionTable>& table = state_->tables[std::string(session)];
  if (!table) table = std::make_shared<platform::ConnectionTable>(session_connection_cap(all_->cap()));
  DoorLimits limits;
  limits.own = table;
  limits.all = all_;
  auto opened = open(*at / door, std::move(limits));
  if (!opened) return fail(std::move(opened.error()));
  state_->doors[name] = {std::move(target), std::move(*opened)};
  return {};
}

Result<void> SessionDoors::proxy(std::string_view session, std::string_view door,
                                 std::vector<ProxyHost> allowed) {
  std::string target = "proxy " + hosts_text(allowed);
  return open_door(session, door, std::move(target), false,
                   [&](const std::filesystem::path& socket, DoorLimits limits) {
                     limits.idle = proxy_idle_time();
                     return open_engine_proxy(socket, std::move(allowed), std::move(limits));
                   });
}

Result<void> SessionDoors::relay(std::string_view session, std::string_view door, std::uint16_t port) {
  return open_door(session, door, fmt::format("relay {}", port), false,
                   [&](const std::filesystem::path& socket, DoorLimits limits) {
                     return open_relay(socket, port, std::move(limits), std::string(session));
                   });
}

Result<void> SessionDoors::way_in(std::string_view session, std::string_view door, std::uint16_t port) {
  // The port is the host's: one held by the door of an earlier session of the name goes first.
  return open_door(
      session, door, fmt::format("way in {}", port), true,
      [&](const std::filesystem::path& socket, DoorLimits) { return open_way_in(port, socket); });
}

void SessionDoors::close_session(std::string_view session) {
  if (!session_folder_name(session)) return;
  std::filesystem::path folder;
  {
    std::lock_guard held(lock_);
    if (!state_ || state_->folder.empty()) return;
    const std::string prefix = fmt::format("{}/", session);
    // Each door goes before its folder: it removes its own socket.
    std::erase_if(state_->doors, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    if (auto table = state_->tables.find(session); table != state_->tables.end()) state_->tables.erase(table);
    folder = state_->folder;
  }
  // What a session with a way in wrote in its folder goes too, through no link.
  if (auto removed = remove_guarded(folder / kSessionsFolder / session, RemoveWhat::tree); !removed)
    TV_WARN(kFolderLog, "the doors' folder of {} could not be removed: {}", session,
            removed.error().to_string());
}

std::vector<std::string> SessionDoors::session_folders() {
  std::vector<std::string> out;
  // A folder no run made yet holds no session's: none is made for the asking.
  {
    std::lock_guard held(lock_);
    if (!state_ || state_->folder.empty()) {
      const auto own = program_doors_name(state_ ? state_->vault_key : std::string());
      struct stat st {};
      if (!own || ::lstat((doors_base() / *own / kSessionsFolder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return out;
    }
  }
  auto at = folder();
  if (!at) return out;
  const platform::OwnedFd sessions(
      ::open((*at / kSessionsFolder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!sessions) return out;
  for (const platform::FolderEntry& entry : platform::list_folder(sessions.get()))
    if (entry.type == platform::EntryType::folder) out.push_back(entry.name);
  return out;
}

void SessionDoors::belong_to(std::string_view vault_key, const std::filesystem::path& vault_root) {
  std::lock_guard held(lock_);
  if (!state_) state_ = std::make_unique<State>();
  if (!state_->folder.empty()) return;
  state_->vault_root = vault_root;
  // A name of one folder within the base: the key is a file name already, but never a path.
  std::string key(vault_key);
  std::replace(key.begin(), key.end(), '/', '_');
  std::replace(key.begin(), key.end(), '\0', '_');
  state_->vault_key = std::move(key);
}

void SessionDoors::set_api_port(std::uint16_t port) {
  std::lock_guard held(lock_);
  if (!state_) state_ = std::make_unique<State>();
  state_->api_port = port;
  if (!state_->folder.empty()) write_api_port(state_->folder, port);
}

std::optional<std::uint16_t> SessionDoors::earlier_api_port() {
  // Only a folder an earlier run left is taken now: one is made for the first session alone.
  {
    std::lock_guard held(lock_);
    if (!state_ || state_->folder.empty()) {
      const auto own = program_doors_name(state_ ? state_->vault_key : std::string());
      struct stat st {};
      if (!own || ::lstat((doors_base() / *own).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    }
  }
  if (!folder()) return std::nullopt;
  std::lock_guard held(lock_);
  return state_->earlier_api_port;
}

std::optional<std::uint16_t> SessionDoors::api_port() {
  std::lock_guard held(lock_);
  return state_ ? state_->api_port : std::nullopt;
}

void SessionDoors::set_ollama_port(std::uint16_t port) {
  std::lock_guard held(lock_);
  if (!state_) state_ = std::make_unique<State>();
  state_->ollama_port = port;
}

std::optional<std::uint16_t> SessionDoors::ollama_port() {
  std::lock_guard held(lock_);
  return state_ ? state_->ollama_port : std::nullopt;
}

namespace {

// The engine's two proxies in `session`'s folder; one that cannot be opened is said in the log.
void open_engine_proxies(SessionDoors& doors, std::string_view session, models::AgentHarnessKind engine) {
  for (const bool installing : {false, true}) {
    std::vector<ProxyHost> hosts;
    for (const std::string& entry : client::engine_proxy_hosts(engine, installing))
      for (ProxyHost& host : parse_proxy_hosts(entry)) hosts.push_back(std::move(host));
    const std::string_view door = installing ? client::kInstallProxyDoor : client::kEngineProxyDoor;
    if (auto opened = doors.proxy(session, door, std::move(hosts)); !opened)
      TV_WARN(kFolderLog, "the door {} of {} cannot be opened: {}", door, session,
              opened.error().to_string());
  }
}

// Whether the door opened, said in the log when it did not.
bool said(std::string_view session, std::string_view door, const Result<void>& opened) {
  if (!opened)
    TV_WARN(kFolderLog, "the door {} of {} cannot be opened: {}", door, session, opened.error().to_string());
  return opened.has_value();
}

}  // namespace

client::SandboxNetworkFacts session_network_facts(std::string_view session, const SessionDoorsAsked& asked) {
  SessionDoors& doors = SessionDoors::of_this_program();
  client::SandboxNetworkFacts facts;
  auto folder = doors.session_folder(session);
  if (!folder) {
    TV_WARN(kFolderLog, "the network doors of {} cannot be made: {}", session, folder.error().to_string());
    return facts;
  }
  facts.doors = *folder;
  open_engine_proxies(doors, session, asked.engine);
  if (asked.api && said(session, client::kApiDoor, doors.relay(session, client::kApiDoor, *asked.api)))
    facts.api_port = asked.api;
  if (asked.ollama &&
      said(session, client::kOllamaDoor, doors.relay(session, client::kOllamaDoor, *asked.ollama)))
    facts.ollama_port = asked.ollama;
  for (std::uint16_t port : asked.ways_in) {
    const std::string door = client::way_in_door(port);
    if (auto opened = doors.way_in(session, door, port); !opened)
      TV_WARN(kFolderLog, "the way in to {} on port {} cannot be opened: {}", session, port,
              opened.error().to_string());
    else
      facts.ways_in.push_back(port);
  }
  return facts;
}

}  // namespace tavrin::utils
