// The two duplicate clean-ups behind POST /migrations/cloud-id/dedup and
// POST /migrations/voice-memo/dedup: groups of index rows that stand for one photo (same
// cloud_identifier) or one recording (same source_file_xxhash); of each group the best note is
// kept and the other notes' files are deleted. The index itself is only read (opened read-only,
// never created) and stays as it is until the next indexing pass.
//
// Only a note that lies inside the registry folder (its real path) and is a plain .md file
// takes part: a row pointing elsewhere is left alone, a gone file is passed over, and when the
// best-ranked member is gone the best existing one is kept, so a group never loses its last note.
//
// Progress goes out as "cloud-id-dedup-progress" / "voice-memo-dedup-progress" with done,
// files_deleted, groups_processed, groups_total and message, every 500 groups and at the end.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "services/asset_notes/asset_notes.h"
#include "services/legacy/migration_events.h"

namespace tavrin::services {

inline constexpr std::string_view kCloudIdDedupEvent = "cloud-id-dedup-progress";
inline constexpr std::string_view kVoiceMemoDedupEvent = "voice-memo-dedup-progress";

// One index row of a voice memo group.
struct VoiceMemoCandidate {
  VoiceMemoDuplicateCandidate row;
  std::optional<std::int64_t> file_mtime;
};

// The voice memo survivor order: keep score, then the note filed under its capture date, then
// the newest file_mtime (rows without one last). Stable: ties keep the given order.
void order_voice_memo_group(std::vector<VoiceMemoCandidate>& group);

// Answer the completion message, or the reason the run ended ("Registry index not found — run
// indexing first", "sqlite: ...", "join error: ...").
boost::asio::awaitable<Result<std::string>> dedup_cloud_identifiers(MigrationEventFn emit);
boost::asio::awaitable<Result<std::string>> dedup_voice_memos(MigrationEventFn emit);

}  // namespace tavrin::services
