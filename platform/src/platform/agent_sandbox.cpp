#include "platform/agent_sandbox.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/host.h"

namespace tavrin::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBubblewrap = "/usr/bin/bwrap";

// The link-free path of what exists at `path`; none when nothing is there.
std::optional<fs::path> existing(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

bool holds(const fs::path& folder, const fs::path& path) {
  const std::string f = folder.string();
  const std::string p = path.string();
  return p == f || (p.size() > f.size() && p.starts_with(f) && (f.ends_with('/') || p[f.size()] == '/'));
}

// The value of `key` in one D-Bus address ("unix:path=/run/user/1000/bus,guid=…"), its %-escapes
// undone; none when the address has no such key.
std::optional<std::string> bus_address_value(std::string_view address, std::string_view key) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view pairs = address.substr(colon + 1);
  while (!pairs.empty()) {
    const auto comma = pairs.find(',');
    const std::string_view pair = pairs.substr(0, comma);
    pairs = comma == std::string_view::npos ? std::string_view() : pairs.substr(comma + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != key) continue;
    std::string value;
    const std::string_view raw = pair.substr(eq + 1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '%' && i + 2 < raw.size()) {
        const std::string hex(raw.substr(i + 1, 2));
        char* end = nullptr;
        const long byte = std::strtol(hex.c_str(), &end, 16);
        if (hex.size() == 2 && end == hex.c_str() + 2) {
          value += static_cast<char>(byte);
          i += 2;
          continue;
        }
      }
      value += raw[i];
    }
    return value;
  }
  return std::nullopt;
}

void add_once(std::vector<fs::path>& list, fs::path path) {
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
}

// Each address of $DBUS_SESSION_BUS_ADDRESS that is a unix one ("unix:…").
std::vector<std::string_view> unix_bus_addresses(std::string_view addresses) {
  std::vector<std::string_view> out;
  while (!addresses.empty()) {
    const auto semicolon = addresses.find(';');
    const std::string_view address = addresses.substr(0, semicolon);
    addresses = semicolon == std::string_view::npos ? std::string_view() : addresses.substr(semicolon + 1);
    if (address.starts_with("unix:")) out.push_back(address);
  }
  return out;
}

// Every folder named "tmux-<uid>" that holds a socket listed in /proc/net/unix: a tmux server of
// this user, wherever its TMUX_TMPDIR was when it started.
void add_listed_tmux_folders(std::vector<fs::path>& folders) {
  std::ifstream table("/proc/net/unix");
  const std::string own = fmt::format("tmux-{}", ::getuid());
  std::string line;
  while (std::getline(table, line)) {
    const auto slash = line.find(" /");
    if (slash == std::string::npos) continue;
    const fs::path socket(line.substr(slash + 1));
    if (socket.parent_path().filename() == own) add_once(folders, socket.parent_path());
  }
}

// The folder's mode for the tmpfs over it ("1777" for /tmp), so that what looks in sees the same.
std::string mode_of(const fs::path& folder) {
  struct stat st {};
  return fmt::format("{:04o}", ::stat(folder.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0700);
}

std::size_t depth(const fs::path& path) {
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// The order of the mounts at one path: each later one lies over the earlier.
enum class Mount { private_tmpfs, sealed, kept, pinned, covered, closed_file, read_only };

struct MountAt {
  fs::path path;
  Mount kind;
};

// The Landlock ABI the kernel offers, 0 without Landlock.
int kernel_landlock_abi() {
#ifdef SYS_landlock_create_ruleset
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U /* the version */);
  return abi < 0 ? 0 : static_cast<int>(abi);
#else
  return 0;
#endif
}

constexpr int kScopingAbi = 6;

// Set by scope_launcher_main: this program's main can act as the launcher.
std::atomic<bool> serves_as_launcher{false};
constexpr std::uint64_t kScopeAbstractUnixSocket = 1U << 0;
constexpr std::uint64_t kScopeSignal = 1U << 1;

// This program's own file, to start the launcher; none when it cannot be named or is gone.
std::optional<std::string> own_program() {
  std::error_code ec;
  const fs::path exe = current_executable_path(ec);
  if (ec || exe.empty() || exe.string().ends_with(" (deleted)") || ::access(exe.c_str(), X_OK) != 0)
    return std::nullopt;
  return exe.string();
}

// Whether $DBUS_SESSION_BUS_ADDRESS names a bus on an abstract address.
bool abstract_session_bus() {
  const auto bus = env_text("DBUS_SESSION_BUS_ADDRESS");
  if (!bus) return false;
  for (std::string_view address : unix_bus_addresses(*bus))
    if (bus_address_value(address, "abstract")) return true;
  return false;
}

}  // namespace

std::string bubblewrap_program() {
  return env_text("QUOBEL_BWRAP").value_or(std::string(kBubblewrap));
}

int landlock_abi() {
  int abi = kernel_landlock_abi();
  if (const auto cap = env_text("QUOBEL_LANDLOCK_ABI")) abi = std::min(abi, std::atoi(cap->c_str()));
  return std::max(abi, 0);
}

void close_login_secrets(AgentSandbox& sandbox) {
  const std::string uid = std::to_string(::getuid());
  if (const auto runtime = env_text("XDG_RUNTIME_DIR")) {
    add_once(sandbox.private_folders, *runtime);
    sandbox.empty_folders.push_back(fs::path(*runtime) / "keyring");
    sandbox.closed_files.push_back(fs::path(*runtime) / "bus");
  }
  add_once(sandbox.private_folders, "/tmp");
  add_once(sandbox.private_folders, fs::path("/run/user") / uid);
  if (const auto keyring = env_text("GNOME_KEYRING_CONTROL")) sandbox.empty_folders.emplace_back(*keyring);
  if (const auto bus = env_text("DBUS_SESSION_BUS_ADDRESS"))
    for (std::string_view address : unix_bus_addresses(*bus))
      if (const auto path = bus_address_value(address, "path")) sandbox.closed_files.emplace_back(*path);
  // Every tmux server of this user: the service's own, the person's under another TMUX_TMPDIR,
  // the one this program was started from.
  const std::string tmux_folder = "tmux-" + uid;
  add_once(sandbox.empty_folders, fs::path("/tmp") / tmux_folder);
  if (const auto base = env_text("TMUX_TMPDIR"))
    add_once(sandbox.empty_folders, fs::path(*base) / tmux_folder);
  if (const auto tmux = env_text("TMUX"); tmux && tmux->starts_with('/'))
    add_once(sandbox.empty_folders, fs::path(tmux->substr(0, tmux->find(','))).parent_path());
  add_listed_tmux_folders(sandbox.empty_folders);
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL", "TMUX", "TMUX_PANE"})
    if (std::find(sandbox.unset_env.begin(), sandbox.unset_env.end(), name) == sandbox.unset_env.end())
      sandbox.unset_env.emplace_back(name);

  // What the session works in stays reachable through the private and sealed folders.
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                           "TV_CONFIG_DIR", "CODEX_HOME", "CLAUDE_CONFIG_DIR", "TMPDIR"})
    if (const auto folder = env_text(name); folder && folder->starts_with('/'))
      add_once(sandbox.work_folders, *folder);
  // Root owns the system's folders, capabilities or not: sealed, so that no round as root can
  // change a program, a library or a setting that runs outside.
  if (::geteuid() == 0) {
    for (const char* folder :
         {"/usr", "/etc", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/opt", "/boot", "/var"})
      add_once(sandbox.sealed_folders, folder);
    add_once(sandbox.private_folders, "/var/tmp");
  }
  // This program is the launcher and what starts the sessions: nothing inside may change it.
  if (const auto own = own_program()) {
    add_once(sandbox.read_only_files, *own);
    if (serves_as_launcher && landlock_abi() >= kScopingAbi) sandbox.launcher = *own;
  }
}

std::vector<std::string> sandboxed_argv(const AgentSandbox& sandbox, const fs::path& working_folder,
                                        const std::vector<std::string>& command) {
  std::vector<std::string> argv;
  if (!sandbox.launcher.empty())
    argv.insert(argv.end(), {sandbox.launcher, std::string(kScopeLauncherArgument), "--"});
  // A /dev of the sandbox's own (null, zero, random, tty, a pts and shm of its own): the machine's
  // device nodes are root's, and a round run as root could read a disk raw and find the key.
  argv.insert(argv.end(),
              {sandbox.program, "--bind", "/", "/", "--dev", "/dev", "--unshare-pid", "--unshare-user",
               "--disable-userns", "--cap-drop", "ALL", "--proc", "/proc", "--die-with-parent"});
  const fs::path work = existing(working_folder).value_or(working_folder);
  std::error_code ec;
  auto folders = [&](const std::vector<fs::path>& list) {
    std::vector<fs::path> out;
    for (const fs::path& folder : list)
      if (const auto real = existing(folder); real && *real != "/" && fs::is_directory(*real, ec))
        add_once(out, *real);
    return out;
  };
  const std::vector<fs::path> privates = folders(sandbox.private_folders);
  const std::vector<fs::path> sealed = folders(sandbox.sealed_folders);

  // Bound back: inside a private folder the first folder on the way to each place the session
  // works in, inside a sealed one the place itself.
  std::vector<fs::path> kept;
  std::vector<fs::path> works = folders(sandbox.work_folders);
  add_once(works, work);
  for (const fs::path& place : works) {
    for (const fs::path& folder : privates) {
      // Only the working folder keeps a private folder whole ($TMPDIR may well be /tmp).
      if (!holds(folder, place) || (place == folder && place != work)) continue;
      add_once(kept, place == folder ? folder : folder / *place.lexically_relative(folder).begin());
    }
    for (const fs::path& folder : sealed)
      if (holds(folder, place)) add_once(kept, place);
  }
  if (const auto path = env_text("PATH")) {
    std::string_view rest = *path;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const fs::path entry(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      const auto real = existing(entry);
      if (!real) continue;
      for (const fs::path& folder : privates)
        if (holds(folder, *real) && *real != folder)
          add_once(kept, folder / *real->lexically_relative(folder).begin());
    }
  }

  // How a path is seen inside once the private, sealed and kept folders are in place: by the
  // deepest of them that holds it.
  enum class Seen { as_is, hidden, read_only };
  auto seen = [&](const fs::path& path) {
    std::size_t best = 0;
    Seen how = Seen::as_is;
    auto consider = [&](const std::vector<fs::path>& list, Seen as) {
      for (const fs::path& folder : list) {
        if (!holds(folder, path)) continue;
        const std::size_t d = depth(folder);
        if (d > best || (d == best && as == Seen::as_is)) best = d, how = as;
      }
    };
    consider(privates, Seen::hidden);
    consider(sealed, Seen::read_only);
    consider(kept, Seen::as_is);
    // A private folder itself is in sight (empty); only what lies in it is hidden.
    if (how == Seen::hidden && std::find(privates.begin(), privates.end(), path) != privates.end())
      how = Seen::as_is;
    return how;
  };

  std::vector<MountAt> mounts;
  for (const fs::path& folder : privates) mounts.push_back({folder, Mount::private_tmpfs});
  for (const fs::path& folder : sealed) mounts.push_back({folder, Mount::sealed});
  for (const fs::path& folder : kept) mounts.push_back({folder, Mount::kept});

  std::vector<fs::path> covered;
  std::vector<fs::path> guarded;  // what a rename of a folder on its way must not move
  auto once = [&](const fs::path& path) {
    if (std::find(covered.begin(), covered.end(), path) != covered.end()) return false;
    covered.push_back(path);
    return true;
  };
  std::vector<fs::path> empties;
  for (const fs::path& folder : sandbox.empty_folders) {
    const auto real = existing(folder);
    if (!real || !fs::is_directory(*real, ec) || *real == "/" || holds(*real, work) ||
        seen(*real) == Seen::hidden)
      continue;
    add_once(empties, *real);
  }
  // A folder inside another covered one is out of sight already (and the cover is read-only).
  auto in_empty = [&](const fs::path& path) {
    return std::any_of(empties.begin(), empties.end(),
                       [&](const fs::path& e) { return e != path && holds(e, path); });
  };
  for (const fs::path& folder : empties) {
    if (in_empty(folder) || !once(folder)) continue;
    mounts.push_back({folder, Mount::covered});
    guarded.push_back(folder);
  }
  for (const fs::path& file : sandbox.closed_files) {
    const auto real = existing(file);
    if (!real || fs::is_directory(*real, ec) || seen(*real) == Seen::hidden || in_empty(*real) ||
        !once(*real))
      continue;
    mounts.push_back({*real, Mount::closed_file});
    guarded.push_back(*real);
  }
  for (const fs::path& file : sandbox.read_only_files) {
    const auto real = existing(file);
    if (!real || seen(*real) != Seen::as_is || in_empty(*real) ||
        (fs::is_directory(*real, ec) && holds(*real, work)) || !once(*real))
      continue;
    mounts.push_back({*real, Mount::read_only});
    guarded.push_back(*real);
  }
  // Each folder on the way to what is covered that the session could rename (its own folder is
  // writable) becomes a mount point, which nothing inside can rename or replace: else a round
  // could move the covered folder (its cover travels with it) and put one of its own in its place
  // for the next session and the programs outside. Each is a mount of its own, so a rename from
  // one to another becomes a copy (EXDEV).
  for (const fs::path& path : guarded) {
    for (fs::path folder = path.parent_path(); folder != folder.root_path() && !folder.empty();
         folder = folder.parent_path()) {
      if (seen(folder) != Seen::as_is || in_empty(folder) ||
          ::access(folder.parent_path().c_str(), W_OK) != 0)
        continue;
      const bool mounted = std::any_of(mounts.begin(), mounts.end(), [&](const MountAt& m) {
        return m.path == folder && m.kind != Mount::read_only && m.kind != Mount::closed_file;
      });
      if (!mounted) mounts.push_back({folder, Mount::pinned});
    }
  }
  // Outer mounts first: a bind brings the real folder's content back, so what lies inside it
  // is mounted after it.
  std::stable_sort(mounts.begin(), mounts.end(), [](const MountAt& a, const MountAt& b) {
    const std::size_t da = depth(a.path), db = depth(b.path);
    if (da != db) return da < db;
    return a.kind < b.kind;
  });
  for (const MountAt& m : mounts) {
    const std::string p = m.path.string();
    switch (m.kind) {
      case Mount::private_tmpfs:
        argv.insert(argv.end(), {"--perms", mode_of(m.path), "--tmpfs", p});
        break;
      case Mount::sealed:
        argv.insert(argv.end(), {"--ro-bind", p, p});
        break;
      case Mount::kept:
      case Mount::pinned:
        argv.insert(argv.end(), {"--bind", p, p});
        break;
      case Mount::covered:
        argv.insert(argv.end(), {"--perms", mode_of(m.path), "--tmpfs", p, "--remount-ro", p});
        break;
      case Mount::closed_file:
        argv.insert(argv.end(), {"--ro-bind", "/dev/null", p});
        break;
      case Mount::read_only:
        argv.insert(argv.end(), {"--ro-bind", p, p});
        break;
    }
  }
  if (sandbox.unattended)
    argv.insert(argv.end(), {"--ro-bind", "/dev/null", std::string(kUnattendedRoundMarker)});
  for (const std::string& name : sandbox.unset_env) argv.insert(argv.end(), {"--unsetenv", name});
  argv.insert(argv.end(), {"--chdir", work.string(), "--"});
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

Result<void> make_read_only_files(const AgentSandbox& sandbox) {
  for (const fs::path& file : sandbox.read_only_files) {
    if (!file.is_absolute()) continue;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec))) {
      // A link to nothing would let its target be made from inside, where no bind covers it.
      if (!fs::exists(fs::status(file, ec)))
        return fail(ErrorKind::io, fmt::format("{} is a link to nothing", file.string()));
      continue;
    }
    // The folders first, each made alone so that a new one gets 0700 whatever the umask.
    fs::path folder;
    for (const fs::path& part : file.parent_path()) {
      folder /= part;
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(ErrorKind::io, fmt::format("could not make {}: {}", folder.string(),
                                               std::generic_category().message(errno)));
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
      return fail(ErrorKind::io, fmt::format("could not make {}: {}", file.string(),
                                             std::generic_category().message(errno)));
    if (fd >= 0) ::close(fd);
  }
  return {};
}

Result<void> probe_agent_sandbox(const AgentSandbox& sandbox, const fs::path& working_folder) {
  if (::access(sandbox.program.c_str(), X_OK) != 0)
    return fail(ErrorKind::unavailable,
                fmt::format("bubblewrap is not installed ({} is missing): install the Debian package "
                            "bubblewrap (sudo apt install bubblewrap)",
                            sandbox.program));
  ChildSpec spec;
  spec.argv = sandboxed_argv(sandbox, working_folder, {"/bin/true"});
  spec.time_limit = std::chrono::seconds(20);
  auto ran = run_child(spec);
  if (!ran)
    return fail(std::move(ran.error())
                    .set_kind(ErrorKind::unavailable)
                    .context(fmt::format("bubblewrap ({}) could not be started", sandbox.program)));
  if (ran->success()) return {};
  std::string said(ran->err);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
  if (said.empty())
    said = ran->timed_out
               ? std::string("it did not finish within 20 s")
               : fmt::format("it ended with {}", ran->exit_code ? fmt::format("exit code {}", *ran->exit_code)
                                                                : fmt::format("signal {}", ran->signal));
  return fail(ErrorKind::unavailable,
              fmt::format("bubblewrap ({}) cannot make the agents' sandbox on this machine: {}",
                          sandbox.program, said));
}

std::optional<std::string> agent_sandbox_gap(const AgentSandbox& sandbox) {
  if (!sandbox.launcher.empty() || !abstract_session_bus()) return std::nullopt;
  const int abi = landlock_abi();
  if (abi < kScopingAbi)
    return fmt::format(
        "the session bus listens on an abstract unix socket (DBUS_SESSION_BUS_ADDRESS), which only "
        "Landlock's "
        "scoping closes to the agents, and this kernel {} (it needs Linux 6.12 or later): a round could "
        "reach "
        "the person's keyring through the bus",
        abi == 0 ? std::string("has no Landlock") : fmt::format("offers Landlock ABI {} only", abi));
  return std::string(
      "the session bus listens on an abstract unix socket (DBUS_SESSION_BUS_ADDRESS), and this program's own "
      "file cannot be found to start the sandbox under Landlock's scoping: a round could reach the person's "
      "keyring through the bus");
}

namespace {

int run_scope_launcher(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[0]) != "--") {
    std::fprintf(stderr, "quobel sandbox launcher: usage: %s -- <program> [arguments…]\n",
                 kScopeLauncherArgument.data());
    return 126;
  }
  struct {
    std::uint64_t handled_access_fs = 0;
    std::uint64_t handled_access_net = 0;
    std::uint64_t scoped = kScopeAbstractUnixSocket | kScopeSignal;
  } ruleset;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    std::fprintf(stderr, "quobel sandbox launcher: no_new_privs: %s\n", std::strerror(errno));
    return 126;
  }
#ifdef SYS_landlock_create_ruleset
  const int fd = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0U));
  if (fd < 0 || ::syscall(SYS_landlock_restrict_self, fd, 0U) != 0) {
    std::fprintf(stderr, "quobel sandbox launcher: Landlock's scoping cannot be applied: %s\n",
                 std::strerror(errno));
    return 126;
  }
  ::close(fd);
#else
  (void)ruleset;
  std::fprintf(stderr, "quobel sandbox launcher: built without Landlock\n");
  return 126;
#endif
  ::execv(argv[1], argv + 1);
  std::fprintf(stderr, "quobel sandbox launcher: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}

}  // namespace

std::optional<int> scope_launcher_main(int argc, char** argv) {
  if (argc > 1 && argv[1] == kScopeLauncherArgument) return run_scope_launcher(argc - 2, argv + 2);
  serves_as_launcher = true;
  return std::nullopt;
}

bool in_unattended_round_sandbox() {
  struct stat st {};
  const std::string marker(kUnattendedRoundMarker);
  return ::lstat(marker.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 &&
         minor(st.st_rdev) == 3;
}

}  // namespace tavrin::platform
