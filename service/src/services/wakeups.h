// The wake-up store: one "<id>.json" file per wake-up in the "wakeups" folder of the vault's
// edition dot-folder. The service's due pass and the agents' `schedule_round` tool (another
// process) share the folder without a lock; each write goes through a temporary file of its
// own and replaces its file in one rename, so a reader sees the old file or the new one, and a
// new wake-up takes a name no other has taken. Nothing is kept in memory: every call reads or writes
// the files. Errors are finished texts, shown to the agent or logged as they stand.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "services/wakeup_record.h"
#include "time/civil.h"

namespace tavrin::services {

// The round a wake-up without a cadence starts in this edition.
inline constexpr std::string_view kOwnRound = "money-round";
// The longest instruction, in characters; longer detail belongs in the vault.
inline constexpr std::size_t kWakeupInstructionLimit = 2000;

// What a person or an agent asks for, as given: create_wakeup trims and checks every text.
struct WakeupRequest {
  std::string_view at;
  std::string_view repeat;
  std::string_view cadence;
  std::optional<std::string_view> map;
  std::string_view instruction;
  std::optional<std::string_view> created_by;
};

// <vault dot-folder>/wakeups; nothing is created.
std::filesystem::path wakeups_folder(const std::filesystem::path& vault);

// <vault dot-folder>/wakeups/<id>.json; none when `id` is not a wake-up id (is_wakeup_id), so no
// path is ever made from an id that could name a file outside the folder.
std::optional<std::filesystem::path> wakeup_file_path(const std::filesystem::path& vault,
                                                      std::string_view id);

// Checks the request in order (at, repeat, cadence, map, instruction), takes the first free id
// "w-<now as %Y%m%d-%H%M%S>-<n>" and saves the new wake-up as a new file only: a caller that
// placed the same id first keeps it, and the next number is tried. An empty cadence is `own_round`; a
// map must be one of `known_maps`. `now` is the caller's local wall-clock time. Returns the
// stored record, or the first check's refusal (nothing written) or the save's error.
Result<Wakeup> create_wakeup(const std::filesystem::path& vault, std::string_view own_round,
                             const WakeupRequest& request, const timefmt::DateTime& now,
                             const std::vector<std::string>& known_maps);

// The readable wake-ups, by `at`, then by `id` bytes. A missing or unlistable folder gives none;
// each file that does not read is logged (a WARN on every load) and skipped.
std::vector<Wakeup> load_wakeups(const std::filesystem::path& vault);

// Writes the file through a temporary file of its own in the folder (made with its parents when
// missing), renamed over "<id>.json". On failure the temporary file is removed and the old file
// stays.
Result<> save_wakeup(const std::filesystem::path& vault, const Wakeup& wakeup);

// Removes the readable wake-up `id` (compared byte for byte) and returns it; "no wake-up `<id>`
// on this PC" when none reads with that id.
Result<Wakeup> delete_wakeup(const std::filesystem::path& vault, std::string_view id);

// After its round started at `now`: a `once` wake-up is removed; a repeating one moves on from
// its `at` by whole periods to the first occurrence after `now` and records `last_fired`. The
// rewritten file takes the place of the old one only while that still exists: a wake-up
// cancelled meanwhile stays cancelled. A month past the calendar's end removes it as `once`.
Result<> record_wakeup_fired(const std::filesystem::path& vault, const Wakeup& wakeup,
                             const timefmt::DateTime& now);

// The words the started round reads first: where the wake-up came from, how it repeats and how
// to stop it, then its instruction.
std::string wakeup_brief(const Wakeup& wakeup);

}  // namespace tavrin::services
