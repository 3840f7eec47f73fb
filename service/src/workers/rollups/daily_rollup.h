// The body of a daily rollup note: the day's voice memos, photos, videos and time entries hour
// by hour and by kind, the people and places on the day's photos and videos, and counts. Read
// from the registry index only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "workers/rollups/rollup_dates.h"

namespace tavrin::services {
struct RegistryIndex;
}

namespace tavrin::workers::rollup_processor {

// One asset item of the day.
struct DayItem {
  std::string type;  // "voice_memo", "photo" or "video"; others are left out
  std::int64_t timestamp_ms = 0;
  std::optional<std::string> transcription;
  std::optional<std::string> caption;
  std::optional<std::string> file_path;
};

struct DayTimeEntry {
  std::string title;
  std::int64_t timestamp_ms = 0;
  double hours = 0;
};

// What the note is made of; items and entries newest first, counts most frequent first.
struct DayCaptures {
  std::vector<DayItem> items;
  std::vector<DayTimeEntry> entries;
  std::vector<std::pair<std::string, std::int64_t>> people;
  std::vector<std::pair<std::string, std::int64_t>> places;
};

// Line breaks become spaces and the ends are trimmed; a text longer than `limit` bytes keeps
// its first bytes (never half a character) and gains "...".
std::string truncate_title(std::string_view text, std::size_t limit);
// `path` below `folder`: the rest; below the folder's parent: "../" and the rest; else `path`.
std::string notes_relative_link(const std::filesystem::path& path, const std::filesystem::path& folder);
// "%H:%M" in the machine's zone; "00:00" for a time outside the calendar.
std::string local_time_hhmm(std::int64_t unix_ms);

// The day's captures from an open index. Failing reads count as empty; people and places are
// counted over the local day, as the items are.
DayCaptures read_day_captures(const services::RegistryIndex& index, const Date& day);

std::string render_daily_rollup(const Date& day, const std::filesystem::path& notes_dir,
                                const DayCaptures& captures);

// Opens its own connection to the registry index; blocking. Fails only when the index cannot be
// opened, with "Failed to open registry index - ensure index is built".
Result<std::string> build_daily_rollup(const std::filesystem::path& registry_dir,
                                       const std::filesystem::path& notes_dir, const Date& day);

}  // namespace tavrin::workers::rollup_processor
