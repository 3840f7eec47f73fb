// The window registry that lets the processes of the application (the primary window and one
// process per further vault) find each other: one small JSON record per open vault window in
// <cache>/windows, named by the vault's window key. On top of it: the live windows, opening a
// vault in a window of its own, and the restore list that carries the open vault windows across
// a quit of the primary. Every registry failure is silent: a file that cannot be read, written
// or removed counts as absent.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::desktop {

struct VaultWindowRecord {
  std::string vault;
  std::uint32_t pid = 0;
  std::int64_t hwnd = 0;  // the X11 window id of the process's window, 0 when unknown
  bool primary = false;
  std::optional<std::string> build;  // none: unknown
  bool operator==(const VaultWindowRecord&) const = default;
};

// <cache>/windows; none without a local data folder.
std::optional<std::filesystem::path> window_registry_dir();
// <cache>/restore.list; none as above.
std::optional<std::filesystem::path> restore_list_path();
// <registry>/<vault window key>.json.
std::optional<std::filesystem::path> window_record_path(std::string_view vault);

// Compact JSON, keys vault, pid, hwnd, primary, build in that order.
std::string window_record_json(const VaultWindowRecord& record);
// Keys in any order, unknown ones skipped; none for a duplicate key, a missing or mistyped
// required key, or text after the object.
std::optional<VaultWindowRecord> parse_window_record(std::string_view text);
std::optional<VaultWindowRecord> read_window_record(const std::filesystem::path& path);

// Writes the record through <key>.json.tmp and a rename.
void write_window_record(const VaultWindowRecord& record);
// This process's record: its vault, pid and window, primary when it has no start-up vault.
void write_own_window_record(std::int64_t hwnd);
// Removes this process's record only while it still names this process.
void remove_own_window_record();

// How this process acts on other windows; the tests replace it.
struct WindowHost {
  // Whether the record's process still serves its window.
  std::function<bool(const VaultWindowRecord&)> alive;
  // Asks the window to close (as its close button would) or to come forward; failures ignored.
  std::function<void(const VaultWindowRecord&)> close;
  std::function<void(const VaultWindowRecord&)> raise;
  // Starts this program on `vault` in a window of its own, detached; the error text on failure.
  std::function<Result<void>(const std::string& vault)> launch;
  // How long a window of an older build gets to close before it is brought forward instead.
  std::chrono::milliseconds close_deadline{10000};
};
// Liveness by the window's control socket ("ping"), close and raise through it, and a new
// process of this executable with "--vault <path>".
const WindowHost& system_window_host();

// The live records, sorted by the lower-cased vault text; records of windows that are gone are
// deleted on the way. Other files (restore list, left-over .json.tmp) are left alone.
std::vector<VaultWindowRecord> live_vault_windows(const WindowHost& host = system_window_host());
// The live records that are not the primary, in the same order.
std::vector<VaultWindowRecord> open_vault_windows(const WindowHost& host = system_window_host());

// Shows `vault` in a window: brings an existing window of it forward, replaces one of an older
// build, or starts a new process. Returns the error text the caller shows or logs.
Result<void> open_vault_in_window(const std::string& vault, const WindowHost& host = system_window_host());

// The next line of the restore list to reopen, from `next` on (advanced past it): trimmed,
// non-empty, an existing folder of ours whose key is not in `seen` (which it joins).
std::optional<std::string> next_restorable_vault(const std::vector<std::string>& lines, std::size_t& next,
                                                 std::set<std::string>& seen);

// Writes the vault texts joined by "\n" to the restore list through a temporary file and rename.
void write_restore_list(const std::vector<VaultWindowRecord>& windows);
// Reads and deletes the restore list, logs the lines it skips, and reopens the rest in file
// order (without the 3-second wait of the start-up thread).
void reopen_restore_list(const WindowHost& host = system_window_host());
// The start-up thread of the primary: after 3 seconds, reopen_restore_list.
void start_restore_vault_windows();

}  // namespace tavrin::desktop
