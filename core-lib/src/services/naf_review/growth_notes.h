// The growth maps' files as the map logic reads them: an in-memory copy of every Markdown file
// under "Notes/brimlo", the check of a record path that an agent names, and the minute stamp
// written as a review's time.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "decisions/naf_records/map_folders.h"

namespace tavrin::services {

inline constexpr std::string_view kGrowthNotesRoot = "Notes/brimlo";

// Every file under <vault>/Notes/brimlo whose extension is exactly "md", keyed by its
// vault-relative path with "/" separators. Links are not followed; unreadable folders and files
// (and files that are not UTF-8) are skipped. After `limit` files the walk stops and `cut_short`
// is set. Never fails: a missing folder gives an empty snapshot.
decisions::NotesSnapshot naf_notes_snapshot(const std::filesystem::path& vault,
                                            std::size_t limit = decisions::kNotesSnapshotLimit);

// The map name of a growth record path "Notes/brimlo/maps/<map>/<kind>/<file>.md" with <kind>
// drafts, bookings, campaigns or crm-writes (backslashes read as "/"); else the one sentence
// that says what is wrong with it.
std::expected<std::string, std::string> check_growth_note_path(std::string_view path);

// The local wall-clock time as "YYYY-MM-DDTHH:MM".
std::string now_local_minute_stamp();

}  // namespace tavrin::services
