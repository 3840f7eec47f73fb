/*
 * Answers which index rows await or have failed audio, visual or triage work, and where each
 * pending item stands in its queue. Each query takes the index lock, runs a cached statement and
 * collects the rows through collect_rows, skipping those that don't decode. The WHERE and ORDER BY
 * fragments are shared between the pending lists and registry_queue_positions, so that the
 * reported positions follow the order of the lists.
 */
#include "services/registry_index/queries/work_queues.h"

#include <fmt/core.h>

#include <chrono>

#include "base/log.h"
#include "services/registry_index/queries/queue_rows.h"
#include "time/duration_text.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

using utils::sqlite::Connection;
using utils::sqlite::Statement;

// App-recorded memos first, then anything from a media folder (LIKE ignores ASCII case, so
// /Media/ counts), then other memos, then the rest; newest capture first, undated as oldest.
constexpr std::string_view kAudioOrder =
    "CASE WHEN item_type = 'voice_memo' AND voice_source = 'AppRecorded' THEN 0 "
    "WHEN file_path LIKE '%/media/%' THEN 1 "
    "WHEN item_type = 'voice_memo' THEN 2 "
    "ELSE 3 END, COALESCE(captured_at, 0) DESC, indexed_at DESC";
// Used by both the pending list and the queue positions; a condition added to just one of them
// would make the numbers disagree with the list.
constexpr std::string_view kAudioWhere = "audio_status = 'pending' AND item_type IN ('voice_memo', 'video')";

// What the Voice Memos switch does not govern: every video (imported, or found in the Media
// folder) and the memos this service recorded, imported or took from its drop folder; not the
// Voice Memos source's memos, nor memos that name no source at all.
constexpr std::string_view kServiceMadeWhere =
    " AND (item_type = 'video' OR (item_type = 'voice_memo' AND voice_source IS NOT NULL AND "
    "voice_source <> 'AppleVoiceMemos'))";

// Media folder files come first, then newest capture. Undated rows need no COALESCE to come last
// within their group, since SQLite sorts NULL lowest.
constexpr std::string_view kVisualOrder =
    "CASE WHEN file_path LIKE '%/media/%' THEN 0 ELSE 1 END, captured_at DESC";
// An item with a retry time stays out of the queue until that second has passed: with
// caption_retry_after at 100 it is still held back at 100 and returns at 101.
constexpr std::string_view kVisualWhere =
    "visual_status = 'pending' AND item_type IN ('photo', 'video') "
    "AND (caption_retry_after IS NULL OR caption_retry_after < unixepoch())";

using Clock = std::chrono::steady_clock;

std::string elapsed_since(Clock::time_point start) {
  return timefmt::duration_text(Clock::now() - start);
}

// Reads by position, so a SELECT passed to queued_items must give file_path, item_type and
// captured_at in that order. A NULL capture time is kept as none, but a NULL path or type makes
// the row fail.
Result<QueuedItem> decode_queued(const Statement& st) {
  auto path = st.text(0);
  if (!path) return fail(path.error());
  auto type = st.text(1);
  if (!type) return fail(type.error());
  auto captured = st.optional_int64(2);
  if (!captured) return fail(captured.error());
  return QueuedItem{std::move(*path), std::move(*type), *captured};
}

// Expects file_path and item_type, in that order, from the statements given to failed_items.
Result<FailedItem> decode_failed(const Statement& st) {
  auto path = st.text(0);
  if (!path) return fail(path.error());
  auto type = st.text(1);
  if (!type) return fail(type.error());
  return FailedItem{std::move(*path), std::move(*type)};
}

Result<std::string> decode_path(const Statement& st) {
  return st.text(0);
}

// Rows are collected while the lock is held. The statement is declared after the lock, so it is
// let go first and the connection is not touched unlocked.
Result<std::vector<QueuedItem>> queued_items(const RegistryIndex& index, const std::string& sql) {
  auto lock = index.lock();
  auto st = lock.db().prepare_cached(sql);
  if (!st) return fail(st.error());
  return collect_rows<QueuedItem>(*st, BadRow::skip, decode_queued);
}

Result<std::vector<FailedItem>> failed_items(const RegistryIndex& index, std::string_view sql) {
  auto lock = index.lock();
  auto st = lock.db().prepare_cached(sql);
  if (!st) return fail(st.error());
  return collect_rows<FailedItem>(*st, BadRow::skip, decode_failed);
}

// Fills `out` with path → position from a statement selecting those two columns.
Result<> read_positions(Connection& db, const std::string& sql, std::map<std::string, std::int64_t>& out) {
  // Works on a connection the caller has already locked instead of locking itself, which lets
  // registry_queue_positions run it twice under one lock.
  auto st = db.prepare_cached(sql);
  if (!st) return fail(st.error());
  auto rows = collect_rows<std::pair<std::string, std::int64_t>>(
      *st, BadRow::skip, [](const Statement& s) -> Result<std::pair<std::string, std::int64_t>> {
        auto path = s.text(0);
        if (!path) return fail(path.error());
        auto pos = s.int64(1);
        if (!pos) return fail(pos.error());
        return std::pair{std::move(*path), *pos};
      });
  if (!rows) return fail(rows.error());
  // Should a path occur twice, the later row's position replaces the earlier one.
  for (auto& [path, pos] : *rows) out.insert_or_assign(std::move(path), pos);
  return {};
}

}  // namespace

// With `service_made_only` the list is a subset of the pending queue in the same order. Queue
// positions still count the whole queue, so the first item here may have position 3 there.
Result<std::vector<QueuedItem>> registry_pending_audio_items(const RegistryIndex& index,
                                                             bool service_made_only) {
  auto start = Clock::now();
  // kServiceMadeWhere begins with " AND", so it joins directly onto kAudioWhere; an empty view
  // leaves the query unrestricted. The two settings give two SQL texts, hence two cached
  // statements.
  auto items = queued_items(
      index,
      fmt::format("SELECT file_path, item_type, captured_at FROM registry_items WHERE {}{} ORDER BY {}",
                  kAudioWhere, service_made_only ? kServiceMadeWhere : std::string_view(), kAudioOrder));
  if (items)
    TV_DEBUG(kLog, "Registry index: found {} pending audio items in {}", items->size(), elapsed_since(start));
  return items;
}

// Unlike the pending list, this one includes rows marked 'processing' and has no ORDER BY, so
// callers can't rely on the order.
Result<std::vector<QueuedItem>> registry_unfinished_audio_items(const RegistryIndex& index) {
  return queued_items(index,
                      "SELECT file_path, item_type, captured_at FROM registry_items WHERE audio_status IN "
                      "('pending', 'processing') AND item_type IN ('voice_memo', 'video')");
}

Result<std::vector<QueuedItem>> registry_pending_visual_items(const RegistryIndex& index) {
  auto start = Clock::now();
  auto items = queued_items(
      index, fmt::format("SELECT file_path, item_type, captured_at FROM registry_items WHERE {} ORDER BY {}",
                         kVisualWhere, kVisualOrder));
  if (items)
    TV_DEBUG(kLog, "Registry index: found {} pending visual items in {}", items->size(),
             elapsed_since(start));
  return items;
}

// One finished side is enough: a video with audio 'done' and visual still 'pending' is listed,
// provided its triage_status is NULL. Any value in triage_status takes the row off the list.
Result<std::vector<std::string>> registry_pending_triage_items(const RegistryIndex& index) {
  auto start = Clock::now();
  auto lock = index.lock();
  auto st = lock.db().prepare_cached(
      "SELECT file_path FROM registry_items WHERE triage_status IS NULL "
      "AND (audio_status = 'done' OR visual_status = 'done') "
      "AND item_type IN ('photo', 'video', 'voice_memo') ORDER BY captured_at DESC");
  if (!st) return fail(st.error());
  auto paths = collect_rows<std::string>(*st, BadRow::skip, decode_path);
  // The clock started before the lock was taken, so the logged time includes waiting for it.
  if (paths)
    TV_INFO(kLog, "Registry index: found {} items pending triage in {}", paths->size(), elapsed_since(start));
  return paths;
}

Result<std::vector<FailedItem>> registry_failed_audio_items(const RegistryIndex& index) {
  return failed_items(index,
                      "SELECT file_path, item_type FROM registry_items WHERE audio_status = 'failed' "
                      "AND item_type IN ('voice_memo','video') ORDER BY captured_at DESC");
}

// Videos can appear here and in the audio list at once, since the two statuses are tested
// separately.
Result<std::vector<FailedItem>> registry_failed_visual_items(const RegistryIndex& index) {
  return failed_items(index,
                      "SELECT file_path, item_type FROM registry_items WHERE visual_status = 'failed' "
                      "AND item_type IN ('photo','video') ORDER BY captured_at DESC");
}

// Both maps are read under a single lock, so other users of the index's connection cannot change
// rows between them. ROW_NUMBER starts at 1: with an AppRecorded memo and a video under /media/
// pending, the memo gets 1 and the video 2, however new the video is.
Result<QueuePositions> registry_queue_positions(const RegistryIndex& index) {
  auto lock = index.lock();
  QueuePositions positions;
  auto audio = read_positions(
      lock.db(),
      fmt::format("SELECT file_path, ROW_NUMBER() OVER (ORDER BY {}) AS pos FROM registry_items WHERE {}",
                  kAudioOrder, kAudioWhere),
      positions.audio);
  if (!audio) return fail(audio.error());
  // Numbered apart from the audio queue, so a video pending on both sides appears in both maps,
  // perhaps at 1 and 4. A failure here discards the audio positions too.
  auto visual = read_positions(
      lock.db(),
      fmt::format("SELECT file_path, ROW_NUMBER() OVER (ORDER BY {}) AS pos FROM registry_items WHERE {}",
                  kVisualOrder, kVisualWhere),
      positions.visual);
  if (!visual) return fail(visual.error());
  return positions;
}

}  // namespace tavrin::services
