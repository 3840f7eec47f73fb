// Makes a vault folder usable: its fixed folders, the folders and seed notes of the enabled
// features, the money folder, and the agent's instruction, skill and settings files.
//
// Seed notes are written only where no file stands; an existing one is never read or rewritten.
// The agent's skills and settings are the service's and are refreshed at every start.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tavrin::models {
struct AppFeatures;
}

namespace tavrin::services {

// The seed texts, byte for byte.
extern const std::string_view kInboxSeed;
extern const std::string_view kOrientationBoardSeed;
extern const std::string_view kMoneyReadmeSeed;

// Whether <vault>/Notes is a symbolic link (not followed). False when missing or unreadable.
bool vault_notes_is_symlink(const std::filesystem::path& vault);

// Scaffolds a new data folder: Registry, Media, the classic notes tree, the brand skill and a
// CLAUDE.md when none is there. `mobile_sync` only selects a warning on this platform.
Result<> create_vault_structure(const std::filesystem::path& path, bool mobile_sync);

// At every start: creates what is missing for the enabled switches and refreshes the agent
// files the service owns. Idempotent. Reads four switches: capture_time_logs, generate_rollups,
// time_reporting and claude_code.
Result<> ensure_vault_structure(const std::filesystem::path& vault, const models::AppFeatures& features,
                                bool notes_is_symlink);

// The nine subfolders and two seed notes of the classic notes layout under `notes`.
Result<> create_notes_seed_tree(const std::filesystem::path& notes);

// Warns that mobile-sync links are not set up here, then creates the classic tree in <vault>/Notes.
Result<> fallback_regular_notes_folder(const std::filesystem::path& vault);

// The money folder's seven subfolders and its README seed. Errors are the bare file-system ones.
Result<> ensure_money_folder(const std::filesystem::path& vault);

}  // namespace tavrin::services
