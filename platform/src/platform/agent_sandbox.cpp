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
enum class Mount {
  private_tmpfs,
  kept,
  writable,
  git_tmpfs,
  git_writable,
  git_read_only,
  git_copy,
  pinned,
  covered,
  closed_file,
  read_only
};

struct MountAt {
  fs::path path;
  Mount kind;
  fs::path source = {};  // git_read_only, git_writable: what is bound; git_copy: what is copied
};

// What of .git a commit writes, and so is bound back writable.
constexpr std::string_view kGitWritableParts[] = {"objects", "refs", "logs"};
// What a commit rewrites by a rename in .git itself (a bound file cannot be renamed over): each
// is a copy of the session's own.
constexpr std::string_view kGitCopiedParts[] = {"index", "HEAD"};
// What git writes in place and reads back for itself only (a commit's message, the head before a
// reset, the last fetch): left out, made anew inside.
constexpr std::string_view kGitScratchParts[] = {"COMMIT_EDITMSG", "ORIG_HEAD", "FETCH_HEAD"};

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

  // The X server's cookie: with it, a round could type into the person's windows.
  if (const auto cookie = env_text("XAUTHORITY")) add_once(sandbox.closed_files, *cookie);
  if (const auto home = env_text("HOME")) add_once(sandbox.closed_files, fs::path(*home) / ".Xauthority");
  add_once(sandbox.private_folders, "/var/tmp");

  // What the session works in stays reachable through the private folders.
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                           "TV_CONFIG_DIR", "CODEX_HOME", "CLAUDE_CONFIG_DIR"})
    if (const auto folder = env_text(name); folder && folder->starts_with('/'))
      add_once(sandbox.work_folders, *folder);
  // What the person's login and programs read their settings from: never writable whole.
  add_once(sandbox.never_writable, "/");
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
    if (const auto folder = env_text(name); folder && folder->starts_with('/'))
      add_once(sandbox.never_writable, *folder);
  // This program is the launcher and what starts the sessions: in sight, and nothing inside may
  // change it.
  if (const auto own = own_program()) {
    add_once(sandbox.read_only_files, *own);
    add_once(sandbox.work_folders, fs::path(*own).parent_path());
    if (serves_as_launcher && landlock_abi() >= kScopingAbi) sandbox.launcher = *own;
  }
}

std::vector<std::string> sandboxed_argv(const AgentSandbox& sandbox, const fs::path& working_folder,
                                        const std::vector<std::string>& command) {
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
  std::vector<fs::path> guarded_homes;
  for (const fs::path& folder : sandbox.never_writable)
    if (const auto real = existing(folder)) add_once(guarded_homes, *real);
  auto may_write = [&](const fs::path& place) {
    return std::none_of(guarded_homes.begin(), guarded_homes.end(),
                        [&](const fs::path& home) { return holds(place, home); });
  };

  // Writable: the working folder and the places of `writable_folders` that exist, none that
  // holds a home or a settings folder; a private folder is the session's own already.
  std::vector<fs::path> writable;
  const bool work_is_private = std::find(privates.begin(), privates.end(), work) != privates.end();
  if (!work_is_private && may_write(work) && existing(work)) add_once(writable, work);
  for (const fs::path& place : sandbox.writable_folders) {
    const auto real = existing(place);
    if (!real || !may_write(*real) || std::find(privates.begin(), privates.end(), *real) != privates.end())
      continue;
    add_once(writable, *real);
  }

  // Bound back read-only: inside a private folder the first folder on the way to each place the
  // session works in (the working folder keeps a private folder whole: else it would start in an
  // empty folder).
  std::vector<fs::path> kept;
  std::vector<fs::path> places = folders(sandbox.work_folders);
  for (const fs::path& place : writable) add_once(places, place);
  add_once(places, work);
  std::optional<fs::path> git;
  if (sandbox.git_folder)
    if (const auto real = existing(*sandbox.git_folder); real && *real != "/" && fs::is_directory(*real, ec))
      git = *real;
  if (git) add_once(places, *git);
  if (const auto path = env_text("PATH")) {
    std::string_view rest = *path;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const fs::path entry(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (const auto real = existing(entry)) add_once(places, *real);
    }
  }
  for (const fs::path& place : places)
    for (const fs::path& folder : privates)
      if (holds(folder, place) && place != folder)
        add_once(kept, folder / *place.lexically_relative(folder).begin());

  // How a path is seen inside once the private, kept, writable and git folders are in place: by
  // the deepest of them that holds it (of two at one depth, the later kind).
  enum class Seen { read_only, hidden, writable };
  struct Layer {
    fs::path path;
    Seen as;
  };
  std::vector<Layer> layers;
  for (const fs::path& folder : privates) layers.push_back({folder, Seen::hidden});
  for (const fs::path& folder : kept) layers.push_back({folder, Seen::read_only});
  for (const fs::path& folder : writable) layers.push_back({folder, Seen::writable});
  if (work_is_private) layers.push_back({work, Seen::writable});

  std::vector<MountAt> mounts;
  std::vector<std::pair<fs::path, fs::path>> copies;  // copied into the sandbox: from, to
  if (git) {
    layers.push_back({*git, Seen::read_only});
    mounts.push_back({*git, Mount::git_tmpfs});
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(*git, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
      const std::string name = entry.filename().string();
      const auto type = fs::symlink_status(entry, ec).type();
      const bool writes = std::find(std::begin(kGitWritableParts), std::end(kGitWritableParts), name) !=
                          std::end(kGitWritableParts);
      const bool copied = std::find(std::begin(kGitCopiedParts), std::end(kGitCopiedParts), name) !=
                          std::end(kGitCopiedParts);
      const bool scratch = std::find(std::begin(kGitScratchParts), std::end(kGitScratchParts), name) !=
                           std::end(kGitScratchParts);
      if (scratch || name.ends_with(".lock")) continue;
      if (copied && type == fs::file_type::regular) {
        copies.emplace_back(entry, entry);
        mounts.push_back({entry, Mount::git_copy, entry});
      } else if (writes && type == fs::file_type::directory) {
        layers.push_back({entry, Seen::writable});
        mounts.push_back({entry, Mount::git_writable, entry});
      } else if (const auto real = existing(entry)) {
        // A link is bound as what it names, read-only; one to nothing stays out.
        mounts.push_back({entry, Mount::git_read_only, *real});
      }
    }
  }
  auto seen = [&](const fs::path& path) {
    std::size_t best = 0;
    Seen how = Seen::read_only;
    const fs::path* from = nullptr;
    for (const Layer& layer : layers) {
      if (!holds(layer.path, path)) continue;
      const std::size_t d = depth(layer.path);
      if (d >= best) best = d, how = layer.as, from = &layer.path;
    }
    // A private folder itself is in sight (empty and the session's own); only what lies in it is
    // hidden.
    if (how == Seen::hidden && from && *from == path) how = Seen::writable;
    return how;
  };

  for (const fs::path& folder : privates) mounts.push_back({folder, Mount::private_tmpfs});
  for (const fs::path& folder : kept) mounts.push_back({folder, Mount::kept});
  for (const fs::path& folder : writable) mounts.push_back({folder, Mount::writable});
  if (work_is_private) mounts.push_back({work, Mount::writable});

  std::vector<fs::path> covered;
  std::vector<fs::path> guarded;  // what a rename of a folder on its way must not move
  if (git) guarded.push_back(*git);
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
  std::vector<fs::path> read_only = sandbox.read_only_files;
  read_only.insert(read_only.end(), sandbox.read_only_folders.begin(), sandbox.read_only_folders.end());
  for (const fs::path& file : read_only) {
    const auto real = existing(file);
    // Where the session cannot write, it is read-only already.
    if (!real || seen(*real) != Seen::writable || in_empty(*real) ||
        (fs::is_directory(*real, ec) && holds(*real, work)) || !once(*real))
      continue;
    mounts.push_back({*real, Mount::read_only});
    guarded.push_back(*real);
  }
  // Each folder on the way to what is covered that the session could rename (it lies in a
  // writable place) becomes a mount point, which nothing inside can rename or replace: else a
  // round could move the covered folder (its cover travels with it) and put one of its own in its
  // place for the next session and the programs outside. Each is a mount of its own, so a rename
  // from one to another becomes a copy (EXDEV).
  for (const fs::path& path : guarded) {
    for (fs::path folder = path.parent_path(); folder != folder.root_path() && !folder.empty();
         folder = folder.parent_path()) {
      if (seen(folder) != Seen::writable || seen(folder.parent_path()) != Seen::writable || in_empty(folder))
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

  std::vector<std::string> argv;
  if (!copies.empty()) {
    // bubblewrap copies a file from a descriptor: the shell opens each (3, 4, …) and then is
    // bubblewrap.
    std::string script;
    for (std::size_t i = 0; i < copies.size(); ++i) script += fmt::format("exec {}<\"${}\"; ", i + 3, i + 1);
    script += fmt::format("shift {}; exec \"$@\"", copies.size());
    argv.insert(argv.end(), {"/bin/sh", "-c", script, "quobel-sandbox"});
    for (const auto& [from, to] : copies) argv.push_back(from.string());
  }
  if (!sandbox.launcher.empty())
    argv.insert(argv.end(), {sandbox.launcher, std::string(kScopeLauncherArgument), "--"});
  // A /dev of the sandbox's own (null, zero, random, tty, a pts and shm of its own): the machine's
  // device nodes are root's, and a round run as root could read a disk raw and find the key.
  argv.insert(argv.end(),
              {sandbox.program, "--ro-bind", "/", "/", "--dev", "/dev", "--unshare-pid", "--unshare-user",
               "--disable-userns", "--cap-drop", "ALL", "--proc", "/proc", "--die-with-parent"});
  for (const MountAt& m : mounts) {
    const std::string p = m.path.string();
    switch (m.kind) {
      case Mount::private_tmpfs:
        argv.insert(argv.end(), {"--perms", mode_of(m.path), "--tmpfs", p});
        break;
      case Mount::kept:
        argv.insert(argv.end(), {"--ro-bind", p, p});
        break;
      case Mount::writable:
      case Mount::pinned:
        argv.insert(argv.end(), {"--bind", p, p});
        break;
      case Mount::git_tmpfs:
        argv.insert(argv.end(), {"--perms", mode_of(m.path), "--tmpfs", p});
        break;
      case Mount::git_writable:
        argv.insert(argv.end(), {"--bind", m.source.string(), p});
        break;
      case Mount::git_read_only:
        argv.insert(argv.end(), {"--ro-bind", m.source.string(), p});
        break;
      case Mount::git_copy: {
        const auto at = std::find_if(copies.begin(), copies.end(),
                                     [&](const auto& copy) { return copy.second == m.path; });
        const auto fd = static_cast<std::size_t>(at - copies.begin()) + 3;
        argv.insert(argv.end(), {"--perms", mode_of(m.source), "--file", std::to_string(fd), p});
        break;
      }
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
  // A temporary folder the session cannot write would fail every program that makes a file there.
  if (const auto tmpdir = env_text("TMPDIR")) {
    const auto real = existing(*tmpdir);
    if (!real || seen(*real) != Seen::writable) argv.insert(argv.end(), {"--unsetenv", "TMPDIR"});
  }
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
  for (const fs::path& folder : sandbox.read_only_folders) {
    if (!folder.is_absolute()) continue;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder, ec))) {
      if (!fs::exists(fs::status(folder, ec)))
        return fail(ErrorKind::io, fmt::format("{} is a link to nothing", folder.string()));
      continue;
    }
    fs::path made;
    for (const fs::path& part : folder) {
      made /= part;
      if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(ErrorKind::io, fmt::format("could not make {}: {}", made.string(),
                                               std::generic_category().message(errno)));
    }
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
