/*
 * Gathers what an agent's sandbox must cover, turns it into a bubblewrap command line, checks that
 * the machine can run it, and acts as the launcher that puts Landlock's scoping round bubblewrap.
 * sandbox_launcher_main has to come first in main: it takes on a launcher's role or sets the flag
 * without which close_login_secrets names no launcher. close_login_secrets reads the environment
 * into an AgentSandbox, make_read_only_files puts missing targets on disk, and sandboxed_argv
 * renders the plan. Both probes run their command through that same rendering, and
 * agent_sandbox_gap reads the launcher field to tell whether an abstract bus stays within reach.
 */
#include "platform/agent_sandbox.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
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
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/layer_keeper.h"
#include "platform/network_launcher.h"
#include "platform/sandbox_plan.h"
#include "platform/scratch_dir.h"

namespace tavrin::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBubblewrap = "/usr/bin/bwrap";
// The probe's own space: enough for its few marks.
constexpr std::uint64_t kLayerProbeBytes = 1 << 20;

// The value of `key` in one D-Bus address ("unix:path=/run/user/1000/bus,guid=…"), its %-escapes
// undone; none when the address has no such key.
std::optional<std::string> bus_address_value(std::string_view address, std::string_view key) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view pairs = address.substr(colon + 1);
  while (!pairs.empty()) {
    const auto comma = pairs.find(',');
    const std::string_view pair = pairs.substr(0, comma);
    // Moved on before the pair is looked at, so that the `continue` below cannot loop on the same
    // pair; after the last comma the rest becomes empty and ends the loop.
    pairs = comma == std::string_view::npos ? std::string_view() : pairs.substr(comma + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != key) continue;
    std::string value;
    const std::string_view raw = pair.substr(eq + 1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // An escape is undone only when strtol reads both characters after the %: "a%20b" gives "a
      // b", while "%zz", or a % with fewer than two characters after it, stays as written.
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

// Keeps the order of first adding. Paths are compared as written, without touching the disk, so
// two spellings of one folder both stay in the list.
void add_once(std::vector<fs::path>& list, fs::path path) {
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
}

// Each address of $DBUS_SESSION_BUS_ADDRESS that is a unix one ("unix:…").
std::vector<std::string_view> unix_bus_addresses(std::string_view addresses) {
  // The views point into the caller's text, which must outlive them; the callers hold the
  // variable's value in a local for the whole loop.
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
    // The socket's path is the last column, so the first " /" starts it. Unnamed sockets have no
    // path and abstract ones start with "@", so neither normally matches. For user 1000,
    // "/tmp/tmux-1000/default" adds /tmp/tmux-1000.
    const auto slash = line.find(" /");
    if (slash == std::string::npos) continue;
    const fs::path socket(line.substr(slash + 1));
    if (socket.parent_path().filename() == own) add_once(folders, socket.parent_path());
  }
}

// Set by sandbox_launcher_main: this program's main can act as the launcher.
std::atomic<bool> serves_as_launcher{false};

// This program's own file, to start the launcher; none when it cannot be named or is gone.
std::optional<std::string> own_program() {
  std::error_code ec;
  const fs::path exe = current_executable_path(ec);
  // Linux puts " (deleted)" after the link to a running program whose file was removed, as an
  // upgrade does; that name could not be started again.
  if (ec || exe.empty() || exe.string().ends_with(" (deleted)") || ::access(exe.c_str(), X_OK) != 0)
    return std::nullopt;
  return exe.string();
}

// Whether $DBUS_SESSION_BUS_ADDRESS names a bus on an abstract address.
bool abstract_session_bus() {
  const auto bus = env_text("DBUS_SESSION_BUS_ADDRESS");
  if (!bus) return false;
  // One abstract address among several is enough, since a client may connect to any that is
  // listed.
  for (std::string_view address : unix_bus_addresses(*bus))
    if (bus_address_value(address, "abstract")) return true;
  return false;
}

}  // namespace

std::string bubblewrap_program() {
  return env_text("QUOBEL_BWRAP").value_or(std::string(kBubblewrap));
}

// Only adds to the lists, so what the caller put there stays. The result depends on this process's
// environment at the time of the call, and the launcher on sandbox_launcher_main having run
// before.
void close_login_secrets(AgentSandbox& sandbox) {
  const std::string uid = std::to_string(::getuid());
  if (const auto runtime = env_text("XDG_RUNTIME_DIR")) {
    add_once(sandbox.private_folders, *runtime);
    sandbox.empty_folders.push_back(fs::path(*runtime) / "keyring");
    // Closed even when DBUS_SESSION_BUS_ADDRESS is unset, because this is the usual place of a
    // user's session bus and clients may look there by themselves.
    sandbox.closed_files.push_back(fs::path(*runtime) / "bus");
  }
  add_once(sandbox.private_folders, "/tmp");
  // Usually the same folder as $XDG_RUNTIME_DIR, in which case add_once keeps one entry; it is
  // named by user id so that it is covered when that variable is unset or points elsewhere.
  add_once(sandbox.private_folders, fs::path("/run/user") / uid);
  if (const auto tmpdir = env_text("TMPDIR")) sandbox.temp_folder = *tmpdir;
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
  // $TMUX holds the socket, the server's process and the session, parted by commas:
  // "/tmp/tmux-1000/default,4211,0" gives /tmp/tmux-1000. With no comma, find returns npos and
  // substr takes the whole value.
  if (const auto tmux = env_text("TMUX"); tmux && tmux->starts_with('/'))
    add_once(sandbox.empty_folders, fs::path(tmux->substr(0, tmux->find(','))).parent_path());
  // Last of the tmux sources, for servers whose folder no variable of this process names.
  add_listed_tmux_folders(sandbox.empty_folders);
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL", "TMUX", "TMUX_PANE"})
    if (std::find(sandbox.unset_env.begin(), sandbox.unset_env.end(), name) == sandbox.unset_env.end())
      sandbox.unset_env.emplace_back(name);

  // The X server's cookie: with it, a round could type into the person's windows.
  if (const auto cookie = env_text("XAUTHORITY")) add_once(sandbox.closed_files, *cookie);
  // Where X clients look when XAUTHORITY is unset. Both files are closed, as the variable may name
  // another one while this still holds a cookie.
  if (const auto home = env_text("HOME")) add_once(sandbox.closed_files, fs::path(*home) / ".Xauthority");
  add_once(sandbox.private_folders, "/var/tmp");

  // What the session works in stays reachable through the private folders.
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                           "TV_CONFIG_DIR", "CODEX_HOME", "CLAUDE_CONFIG_DIR"})
    if (const auto folder = env_text(name); folder && folder->starts_with('/'))
      add_once(sandbox.work_folders, *folder);
  // What the person's login and programs read their settings from: never writable whole.
  add_once(sandbox.never_writable, "/");
  // Shorter than the list above on purpose of its effect: a folder named here can't be made
  // writable as a whole, while the ones left out, such as the cache folder, are only kept in
  // sight. Relative values are passed over in both loops.
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
    if (const auto folder = env_text(name); folder && folder->starts_with('/'))
      add_once(sandbox.never_writable, *folder);
  // This program is the launcher and what starts the sessions: in sight, and nothing inside may
  // change it.
  if (const auto own = own_program()) {
    add_once(sandbox.read_only_files, *own);
    add_once(sandbox.work_folders, fs::path(*own).parent_path());
    // Both conditions are needed: a main that never called sandbox_launcher_main would not
    // understand the hidden argument, and a kernel below this ABI cannot scope. Otherwise the
    // field keeps what it had, empty by default, which agent_sandbox_gap takes as no scoping.
    if (serves_as_launcher && landlock_abi() >= kLandlockScopingAbi) sandbox.launcher = *own;
  }
}

std::vector<std::string> sandboxed_argv(const AgentSandbox& sandbox, const fs::path& working_folder,
                                        const std::vector<std::string>& command) {
  return bwrap_argv(plan_sandbox(sandbox, working_folder), command);
}

// Stops at the first entry that fails and leaves what was made before it; a later call finds those
// entries and passes over them.
Result<void> make_read_only_files(const AgentSandbox& sandbox) {
  for (const fs::path& file : sandbox.read_only_files) {
    if (!file.is_absolute()) continue;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a dangling link counts as present here; status
    // then follows it and tells whether anything is behind it.
    if (fs::exists(fs::symlink_status(file, ec))) {
      // A link to nothing would let its target be made from inside, where no bind covers it.
      if (!fs::exists(fs::status(file, ec)))
        return fail(ErrorKind::io, fmt::format("{} is a link to nothing", file.string()));
      continue;
    }
    // The folders first, each made alone so that a new one gets 0700 whatever the umask.
    fs::path folder;
    // An absolute path starts with its root, so "/a/b/c" tries "/", "/a" and "/a/b". Those that
    // exist give EEXIST and are left as they are.
    for (const fs::path& part : file.parent_path()) {
      folder /= part;
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(ErrorKind::io, fmt::format("could not make {}: {}", folder.string(),
                                               std::generic_category().message(errno)));
    }
    // O_EXCL and O_NOFOLLOW make this create a new file or nothing: an entry that appeared since
    // the check above is neither opened nor followed. EEXIST then counts as done, since the file
    // only has to be there.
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
    // Unlike for files, the last part is made too, as it is the read-only folder itself.
    for (const fs::path& part : folder) {
      made /= part;
      if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(ErrorKind::io, fmt::format("could not make {}: {}", made.string(),
                                               std::generic_category().message(errno)));
    }
  }
  return {};
}

// The checks that need no child process come first, so that a missing package is reported with its
// name and how to install it instead of as a failed start.
Result<void> probe_agent_sandbox(const AgentSandbox& sandbox, const fs::path& working_folder) {
  if (::access(sandbox.program.c_str(), X_OK) != 0)
    return fail(ErrorKind::unavailable,
                fmt::format("bubblewrap is not installed ({} is missing): install the Debian package "
                            "bubblewrap (sudo apt install bubblewrap)",
                            sandbox.program));
  if (sandbox.network.kind == SandboxNetworkKind::own) {
    if (sandbox.network.launcher.empty())
      return fail(ErrorKind::unavailable,
                  "this program cannot find its own file to start the session's network of its own");
    // socat is asked for only when the network has bridges; one without any needs only the
    // launcher.
    if (!sandbox.network.launch.bridges.empty() && ::access(bridge_program().c_str(), X_OK) != 0)
      return fail(ErrorKind::unavailable,
                  fmt::format("socat is not installed ({} is missing), and the session's network of its own "
                              "needs it: install the Debian package socat (sudo apt install socat)",
                              bridge_program()));
  }
  ChildSpec spec;
  spec.argv = sandboxed_argv(sandbox, working_folder, {"/bin/true"});
  spec.time_limit = std::chrono::seconds(20);
  auto ran = run_child(spec);
  // A failure to start the child at all. Its kind is changed to unavailable, the one kind this
  // probe fails with, and the original reason is kept.
  if (!ran)
    return fail(std::move(ran.error())
                    .set_kind(ErrorKind::unavailable)
                    .context(fmt::format("bubblewrap ({}) could not be started", sandbox.program)));
  if (ran->success()) return {};
  std::string said(ran->err);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
  // With nothing on stderr, the way the child ended is the reason left to give. The time-out is
  // asked first, since a child ended for it may also carry a signal.
  if (said.empty())
    said = ran->timed_out
               ? std::string("it did not finish within 20 s")
               : fmt::format("it ended with {}", ran->exit_code ? fmt::format("exit code {}", *ran->exit_code)
                                                                : fmt::format("signal {}", ran->signal));
  return fail(ErrorKind::unavailable,
              fmt::format("bubblewrap ({}) cannot make the agents' sandbox on this machine: {}",
                          sandbox.program, said));
}

Result<void> probe_sandbox_layer(const std::string& program, const fs::path& folder) {
  static std::mutex mu;
  static std::map<std::pair<std::string, fs::path>, Result<void>> answers;
  // Held for the whole probe, so a second caller waits for the first answer instead of starting
  // its own probe. Failures are kept as well as successes: a cause put right later shows only
  // after this process starts again.
  std::lock_guard lock(mu);
  const auto key = std::make_pair(program, folder);
  if (const auto it = answers.find(key); it != answers.end()) return it->second;
  const auto answer = [&]() -> Result<void> {
    auto scratch = ScratchDir::create(kLayerProbeFolder, folder);
    if (!scratch) return fail(ErrorKind::unavailable, scratch.error().to_string());
    const fs::path space = *scratch / "space";
    const fs::path lower = *scratch / "lower";
    std::error_code ec;
    fs::create_directory(space, ec);
    // "kept" has to hold something in the lower layer: removing it and making it again is what
    // calls for the overlay's marks, which a test on an empty folder would not reach.
    fs::create_directories(lower / "kept", ec);
    if (std::FILE* f = std::fopen((lower / "kept" / "note").c_str(), "w")) std::fclose(f);
    // As a round's: in a space of its own, which the keeper holds.
    auto keeper = start_layer_keeper(own_program().value_or(std::string()), space, kLayerProbeBytes);
    // Stays empty when the keeper did not start; otherwise it holds either the error of starting
    // the child or the child's result. The code below tells these three apart.
    std::optional<Result<ChildResult>> ran;
    if (keeper) {
      AgentSandbox sandbox;
      sandbox.program = program;
      // As every sandbox has it: the markers' mount points are made in a /tmp of its own.
      sandbox.private_folders = {"/tmp"};
      sandbox.layer = SandboxLayer{lower, space / "upper", space / "work", {}, *keeper};
      ChildSpec spec;
      // A write, a removal and a folder made again where the person's stood: a mount whose space
      // keeps no overlay marks (whiteouts, opaque folders) fails here too.
      spec.argv = sandboxed_argv(sandbox, lower,
                                 {"/bin/sh", "-c", "echo x >probe && rm probe && rm -r kept && mkdir kept"});
      spec.time_limit = std::chrono::seconds(20);
      ran = run_child(spec);
      // Runs whether the child succeeded, failed or could not be started, so the keeper does not
      // go on holding the probe's space.
      stop_layer_keeper(space);
    }
    if (ran && *ran && (*ran)->success()) return {};
    // The order matters: a keeper that started means `ran` is set, so it may be dereferenced in
    // the later branches.
    std::string said = !keeper ? keeper.error().to_string()
                       : *ran  ? std::string((*ran)->err)
                               : ran->error().to_string();
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    if (said.empty() && ran && *ran) said = (*ran)->timed_out ? "it did not finish within 20 s" : "it failed";
    return fail(ErrorKind::unavailable,
                fmt::format("bubblewrap ({}) cannot give a round its own layer of the vault here (an overlay "
                            "in its user namespace, whose changes lie on a tmpfs of the round's own that "
                            "bounds them, which needs Linux 6.6 or later for the overlay's marks there): {}",
                            program, said));
  }();
  answers.emplace(key, answer);
  return answer;
}

std::optional<std::string> agent_sandbox_gap(const AgentSandbox& sandbox) {
  // A named launcher means the sandbox starts under the scoping, which closes abstract sockets, so
  // the kind of bus no longer matters. Without an abstract bus there is no gap of this sort
  // either.
  if (!sandbox.launcher.empty() || !abstract_session_bus()) return std::nullopt;
  const int abi = landlock_abi();
  if (abi < kLandlockScopingAbi)
    return fmt::format(
        "the session bus listens on an abstract unix socket (DBUS_SESSION_BUS_ADDRESS), which only "
        "Landlock's "
        "scoping closes to the agents, and this kernel {} (it needs Linux 6.12 or later): a round could "
        "reach "
        "the person's keyring through the bus",
        abi == 0 ? std::string("has no Landlock") : fmt::format("offers Landlock ABI {} only", abi));
  // Reached when the kernel has the scoping but no launcher was named, so the reason lies with
  // this program's file and not with the kernel.
  return std::string(
      "the session bus listens on an abstract unix socket (DBUS_SESSION_BUS_ADDRESS), and this program's own "
      "file cannot be found to start the sandbox under Landlock's scoping: a round could reach the person's "
      "keyring through the bus");
}

namespace {

// The arguments start after the hidden one: for `quobel --quobel-scope-launcher -- /usr/bin/bwrap
// …`, argv[0] is "--" and argv[1] is the program to run.
int run_scope_launcher(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[0]) != "--") {
    std::fprintf(stderr, "quobel sandbox launcher: usage: %s -- <program> [arguments…]\n",
                 kScopeLauncherArgument.data());
    return 126;
  }
  std::string why;
  // Has to come before execv: a Landlock domain stays with the process through it and passes to
  // its children. When it cannot be applied, nothing is run at all.
  if (!landlock_scope_self(why)) {
    std::fprintf(stderr, "quobel sandbox launcher: %s\n", why.c_str());
    return 126;
  }
  std::vector<std::string> words = without_vanished_covers(std::vector<std::string>(argv + 1, argv + argc));
  std::vector<char*> args;
  // The pointers lead into the strings of `words`, which must not change or go away before execv;
  // the null after them ends the list as execv requires.
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  // Reached only when execv failed, since on success it does not return. It takes the path as
  // given and does not search PATH.
  std::fprintf(stderr, "quobel sandbox launcher: cannot run %s: %s\n", args[0], std::strerror(errno));
  return 127;
}

}  // namespace

std::string network_launcher_program() {
  return own_program().value_or(std::string());
}

std::optional<int> sandbox_launcher_main(int argc, char** argv) {
  // The launcher roles are settled before the flag is set, so a process acting as one returns to
  // main with its exit code and never goes on as an ordinary program.
  if (argc > 1 && argv[1] == kScopeLauncherArgument) return run_scope_launcher(argc - 2, argv + 2);
  if (const auto launched = network_launcher_main(argc, argv)) return launched;
  if (const auto kept = layer_keeper_main(argc, argv)) return kept;
  serves_as_launcher = true;
  return std::nullopt;
}

namespace {
// lstat does not follow links, so a link to /dev/null at this path is not taken for the marker.
// Device 1:3 is the null device on Linux; a missing path or a plain file gives false.
bool null_device_at(std::string_view path) {
  struct stat st {};
  const std::string marker(path);
  return ::lstat(marker.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 &&
         minor(st.st_rdev) == 3;
}
}  // namespace

bool in_unattended_round_sandbox() {
  return null_device_at(kUnattendedRoundMarker);
}

bool in_agent_sandbox() {
  return null_device_at(kSandboxMarker);
}

}  // namespace tavrin::platform
