// Which voice memos and videos still need a transcription, in the speech worker's order. The
// scan asks the registry index and checks every candidate on disk; without an index it walks
// the active identity's voice, media and photo folders. A note stuck in processing whose lock is
// missing or stale counts as pending again. The scan never changes a note and never fails:
// every failure inside is logged and absorbed.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "utils/async/rw_lock.h"

namespace tavrin::services {
struct RegistryIndex;  // services/registry_index/store/registry_index.h
}

namespace tavrin::workers {

struct PendingAudioItem {
  std::optional<std::int64_t> captured_at;  // the index row's epoch seconds; none from the walk
  std::filesystem::path note_path;
  bool is_video = false;
  bool app_recorded = false;  // voice_source app_recorded
  // Not of the Voice Memos source: a video, or a memo this service made (recorded, imported,
  // dropped into its Media folder). Taken whatever capture_voice_memos says, which governs that
  // source only.
  bool service_made = false;
  friend bool operator==(const PendingAudioItem&, const PendingAudioItem&) = default;
};

enum class PendingVerdict {
  Pending,       // transcribe it
  Locked,        // waiting, but a live holder has its lock
  Inaccessible,  // waiting, but its recording cannot be found
  NotPending,    // done, failed, not applicable, no status, live processing, unreadable
};

struct PendingCheck {
  PendingVerdict verdict = PendingVerdict::NotPending;
  PendingAudioItem item;  // when Pending
  std::string sort_date;  // when Pending: captured_at, else md_created_at, else a fallback
};

// The verdict on one voice-memo note / one video note. The blocking forms read the note on the
// calling thread; the asynchronous ones on the blocking pool.
PendingCheck check_pending_voice_memo_blocking(const std::filesystem::path& note_path);
PendingCheck check_pending_video_blocking(const std::filesystem::path& note_path);
boost::asio::awaitable<PendingCheck> check_pending_voice_memo(std::filesystem::path note_path);
boost::asio::awaitable<PendingCheck> check_pending_video(std::filesystem::path note_path);

// A start's clean-up of a note a stopped worker left behind: a lock whose holder is gone is
// removed, and "processing" without a live lock goes back to "pending", as the start does for the
// index, so that note and row agree. Answers whether the note was rewritten; a note that cannot
// be read or parsed is left as it is.
Result<bool> release_stuck_speech_note_blocking(const std::filesystem::path& note_path);

using RegistryIndexSlot = utils::AsyncSlot<std::shared_ptr<services::RegistryIndex>>;

// The pending items in processing order. `index` is read-locked for the index query only; an
// empty slot or a failing query takes the folder walk below `registry_folder`. With
// `app_recorded_only` only memos recorded in the app come back.
boost::asio::awaitable<std::vector<PendingAudioItem>> find_pending_audio_assets(
    std::filesystem::path registry_folder, RegistryIndexSlot& index, bool service_made_only);

}  // namespace tavrin::workers
