/*
 * Keeps one JSON record per open vault window on disk and uses these records to find, raise,
 * replace or start windows. The record path comes from the vault's key, so a window, the listing
 * and the clean-up at quit agree on it without talking to each other. Opening a vault first lists
 * the live records, which also deletes dead ones, and then decides between raising, closing and
 * launching. What is done to other processes goes through a WindowHost. The restore list is a
 * separate text file, read once and deleted before its vaults go through the same opening path.
 */
#include "desktop/vault_windows.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "codec/describe.h"
#include "codec/json_read.h"
#include "codec/json_write.h"
#include "decisions/vault_window/vault_window_key.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/app_threads.h"
#include "desktop/demo/build_stamp.h"
#include "desktop/first_run_files.h"
#include "desktop/local_socket.h"
#include "desktop/process_control.h"
#include "desktop/single_instance.h"
#include "platform/child_reaper.h"
#include "text/case.h"
#include "text/lines.h"
#include "text/trim.h"
#include "utils/files/atomic_write.h"

// POSIX leaves it to the program to declare this variable. It is handed to the spawned window,
// which so starts with this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace tavrin::desktop {

// Reading and writing both go through this description, and the order of the fields is the order
// of the keys in the JSON. A new field that is not optional would make records already on disk
// unreadable, and live_vault_windows deletes unreadable records even while their window is open.
template <class V>
void describe(V& v, VaultWindowRecord& r) {
  v.record("VaultWindowRecord");
  v(codec::field("vault", r.vault));
  v(codec::field("pid", r.pid));
  v(codec::field("hwnd", r.hwnd));
  v(codec::field("primary", r.primary));
  v(codec::field("build", r.build));
}

namespace {

bool is_folder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

Result<void> launch_detached(const std::string& vault) {
  std::error_code ec;
  // The link names the running executable whatever the working folder or argv[0] is.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ErrorKind::io, fmt::format("could not find this app: {}", ec.message()));
  // A session of its own: the window outlives this process.
  auto pid = spawn_in_own_session({exe.string(), "--vault", vault}, environ);
  if (!pid)
    return fail(ErrorKind::io,
                fmt::format("could not open a window for {}: {}", vault, std::strerror(pid.error())));
  // Nobody waits for the window; the reaper only keeps it from lingering as a zombie.
  platform::reap_when_done(*pid);
  return {};
}

// The socket path is derived from the pid alone, so the stored window id plays no part in reaching
// a window.
std::optional<fs::path> control_of(const VaultWindowRecord& r) {
  return control_socket_path(r.pid);
}

}  // namespace

std::optional<fs::path> window_registry_dir() {
  auto cache = app_cache_dir();
  if (!cache) return std::nullopt;
  return *cache / "windows";
}

std::optional<fs::path> restore_list_path() {
  auto cache = app_cache_dir();
  if (!cache) return std::nullopt;
  return *cache / "restore.list";
}

// Two spellings of a vault with the same key share one file, so a later writer replaces the
// earlier record.
std::optional<fs::path> window_record_path(std::string_view vault) {
  auto dir = window_registry_dir();
  if (!dir) return std::nullopt;
  return *dir / (decisions::vault_window_key(vault) + ".json");
}

std::string window_record_json(const VaultWindowRecord& record) {
  return codec::to_json_text(record);
}

std::optional<VaultWindowRecord> parse_window_record(std::string_view text) {
  auto record = codec::from_json_text<VaultWindowRecord>(text);
  if (!record) return std::nullopt;
  return *record;
}

std::optional<VaultWindowRecord> read_window_record(const fs::path& path) {
  auto text = read_whole_file(path);
  if (!text) return std::nullopt;
  return parse_window_record(*text);
}

void write_window_record(const VaultWindowRecord& record) {
  auto path = window_record_path(record.vault);
  if (!path) return;
  std::error_code ec;
  // The error is not looked at: without the folder the write below fails too, and that result is
  // dropped as well.
  fs::create_directories(path->parent_path(), ec);
  (void)utils::atomic_write_file_blocking(*path, window_record_json(record));
}

void write_own_window_record(std::int64_t hwnd) {
  VaultWindowRecord r;
  r.vault = current_vault_dir().string();
  r.pid = static_cast<std::uint32_t>(::getpid());
  r.hwnd = hwnd;
  r.primary = !startup_vault().has_value();
  r.build = std::string(kBuildStamp);
  write_window_record(r);
}

void remove_own_window_record() {
  auto path = window_record_path(current_vault_dir().string());
  if (!path) return;
  auto record = read_window_record(*path);
  // The file belongs to the vault, not to the process. If another process has since written its
  // own record there, the pid differs and the record must stay, or that window could no longer be
  // found.
  if (!record || record->pid != static_cast<std::uint32_t>(::getpid())) return;
  std::error_code ec;
  fs::remove(*path, ec);
}

const WindowHost& system_window_host() {
  static const WindowHost host{
      [](const VaultWindowRecord& r) {
        auto path = control_of(r);
        // Any reply counts as alive; its text is not examined. No reply makes the listing delete
        // the record.
        return path && ask_local_socket(*path, "ping").has_value();
      },
      [](const VaultWindowRecord& r) {
        if (auto path = control_of(r)) ask_local_socket(*path, "close");
      },
      [](const VaultWindowRecord& r) {
        if (auto path = control_of(r)) ask_local_socket(*path, "raise");
      },
      launch_detached,
      std::chrono::milliseconds(10000),
  };
  return host;
}

std::vector<VaultWindowRecord> live_vault_windows(const WindowHost& host) {
  std::vector<VaultWindowRecord> out;
  auto dir = window_registry_dir();
  if (!dir) return out;
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  // A registry folder that does not exist yet ends here as an empty list.
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    // A temporary file such as "x.json.tmp" has the extension ".tmp", so a record being written is
    // not taken for a broken one.
    if (path.extension() != ".json") continue;
    auto record = read_window_record(path);
    // A record that cannot be parsed and one whose window does not answer share the same end: both
    // are removed below.
    if (record && host.alive(*record)) {
      out.push_back(std::move(*record));
      continue;
    }
    std::error_code rm;
    fs::remove(path, rm);
  }
  // Directory order is unspecified, so the list is sorted to be repeatable. Lower-casing puts
  // "/srv/alpha" before "/srv/Zeta", which plain byte order would not.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return text::to_lower(a.vault) < text::to_lower(b.vault);
  });
  return out;
}

std::vector<VaultWindowRecord> open_vault_windows(const WindowHost& host) {
  auto all = live_vault_windows(host);
  std::erase_if(all, [](const auto& r) { return r.primary; });
  return all;
}

Result<void> open_vault_in_window(const std::string& vault, const WindowHost& host) {
  std::error_code ec;
  if (!fs::exists(vault, ec)) return fail(ErrorKind::not_found, fmt::format("{} is not there", vault));
  if (!vault_is_ours(vault))
    return fail(ErrorKind::invalid_input, fmt::format("{} is not one of this app's folders", vault));
  // Vaults are compared by key from here on, so another spelling of the same path is still
  // recognised as the primary or as an open window.
  std::string key = decisions::vault_window_key(vault);
  if (key == decisions::vault_window_key(default_vault_dir().string()))
    return fail(ErrorKind::invalid_input, "that is the primary vault, which has its own window");

  auto live = live_vault_windows(host);
  auto found = std::find_if(live.begin(), live.end(),
                            [&](const auto& r) { return decisions::vault_window_key(r.vault) == key; });
  if (found != live.end()) {
    // A record without a build is treated as not older: its window is raised, not closed.
    bool older = found->build && is_older_than_this_build(*found->build);
    if (!older) {
      host.raise(*found);
      append_app_log("windows", fmt::format("{} already has a window; brought it forward", vault));
      return {};
    }
    append_app_log(
        "windows",
        fmt::format("{} has a window from an older build ({}); closing it so this build ({}) opens its own",
                    vault, *found->build, kBuildStamp));
    host.close(*found);
    // Closing is a request that may take a while or be declined, so the record is probed about
    // every 100 ms until the window is gone or the deadline passes. The probe comes before the
    // time check, so even a deadline of zero gets one probe.
    auto deadline = std::chrono::steady_clock::now() + host.close_deadline;
    bool gone = false;
    while (true) {
      if (!host.alive(*found)) {
        gone = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Launching now would put two processes on one vault. The old window is brought forward so the
    // person can see what to close, and the caller gets a busy error.
    if (!gone) {
      host.raise(*found);
      return fail(ErrorKind::busy, fmt::format("an older copy of the app still has {} open and did not "
                                               "close; close that window, then try again",
                                               vault));
    }
  }
  if (auto started = host.launch(vault); !started) return started;
  append_app_log("windows", fmt::format("opened a window for {}", vault));
  return {};
}

// `next` moves past a line before the line is judged, so rejected lines are not seen again and the
// loop ends. The caller keeps `next` and `seen` between calls. The key joins `seen` only after the
// folder checks, and the returned text keeps the spelling of the list.
std::optional<std::string> next_restorable_vault(const std::vector<std::string>& lines, std::size_t& next,
                                                 std::set<std::string>& seen) {
  while (next < lines.size()) {
    std::string line(text::trim(lines[next++]));
    if (line.empty() || !is_folder(line) || !vault_is_ours(line)) continue;
    if (!seen.insert(decisions::vault_window_key(line)).second) continue;
    return line;
  }
  return std::nullopt;
}

// There is no line feed after the last vault. No windows give an empty file, which replaces an
// older list and later reopens nothing.
void write_restore_list(const std::vector<VaultWindowRecord>& windows) {
  auto path = restore_list_path();
  if (!path) return;
  std::string text;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (i > 0) text += '\n';
    text += windows[i].vault;
  }
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  (void)utils::atomic_write_file_blocking(*path, text);
}

void reopen_restore_list(const WindowHost& host) {
  auto path = restore_list_path();
  if (!path) return;
  auto text = read_whole_file(*path);
  if (!text) return;
  std::error_code ec;
  // Deleted before the first window is opened, so a vault that fails to open is not tried again at
  // each start.
  fs::remove(*path, ec);
  const auto pieces = text::split_at_line_feeds(*text);
  std::vector<std::string> lines(pieces.begin(), pieces.end());
  // This pass only logs; the loop below filters the lines again by the same checks. A repeated
  // vault is dropped there without a log line.
  for (const auto& raw : lines) {
    std::string line(text::trim(raw));
    if (line.empty()) continue;
    if (!is_folder(line) || !vault_is_ours(line))
      append_app_log("windows", fmt::format("not reopening {}: the folder is gone or not ours", line));
  }
  std::set<std::string> seen;
  std::size_t next = 0;
  while (auto vault = next_restorable_vault(lines, next, seen)) {
    // One vault that fails is logged and the rest are still tried.
    if (auto opened = open_vault_in_window(*vault, host); !opened)
      append_app_log("windows", fmt::format("could not reopen {}: {}", *vault, opened.error().to_string()));
  }
}

void start_restore_vault_windows() {
  // A stop during the wait skips the reopening, and the list then stays on disk.
  app_threads().start([](std::stop_token stop) {
    // The primary's own window and record come first.
    if (platform::sleep_unless_stopped(stop, std::chrono::seconds(3))) reopen_restore_list();
  });
}

}  // namespace tavrin::desktop
