// The growth maps' notes read into memory: every Markdown file under "Notes/brimlo" of a vault.
// One walk for the service's map logic and the desktop's map screens.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "decisions/other_editions/naf_records/map_folders.h"

namespace tavrin::utils {

inline constexpr std::string_view kGrowthNotesRoot = "Notes/brimlo";

// No map note comes near this; a bigger file is left out rather than read whole.
inline constexpr std::size_t kMapNoteLimit = std::size_t{8} << 20;

// Every regular file under <vault>/Notes/brimlo whose extension is exactly "md", keyed by its
// vault-relative path with "/" separators. Links are not followed (so a link loop cannot hold
// the walk) and what is not a regular file is not opened (a FIFO never blocks it); unreadable
// folders, unreadable files, files that are not UTF-8 and files over kMapNoteLimit are
// skipped. After `limit` files the walk stops and `cut_short` is set. Never fails: a missing
// folder gives an empty snapshot.
decisions::NotesSnapshot naf_notes_snapshot(const std::filesystem::path& vault,
                                            std::size_t limit = decisions::kNotesSnapshotLimit);

// The same, or none when <vault>/Notes/brimlo is not a folder.
std::optional<decisions::NotesSnapshot> read_map_notes_snapshot(const std::filesystem::path& vault);

}  // namespace tavrin::utils
