/*
 * Puts rollup notes whose processing lock has gone stale back to pending. The folder function
 * lists the notes and hands them one by one to the note function, which reads the file, splits off
 * its frontmatter, judges the lock and rewrites the note if needed. Trouble with a single note is
 * logged and ends only that note's turn, so the sweep goes on. The counters in the shared stats
 * are only added to, so one object can gather several folders.
 */
#include "workers/reconciler/rollup_locks.h"

#include <charconv>
#include <vector>

#include "base/log.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "utils/atomic_write.h"
#include "utils/file_io.h"
#include "utils/frontmatter.h"
#include "workers/reconciler_frontmatter.h"

namespace tavrin::workers::reconciler {
namespace {

constexpr std::string_view kLog = "tavrin::workers::reconciler";

}  // namespace

bool is_lock_stale(std::string_view lock, std::int64_t limit_seconds, std::int64_t now_unix) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto colon = lock.find(':', start);
    parts.push_back(lock.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  // Splitting keeps empty pieces, so ":1:1700000000" still has three parts, while
  // "a:b:c:1700000000" has four and counts as stale.
  if (parts.size() != 3) return true;
  std::string_view digits = parts[2];
  // std::from_chars does not accept a leading plus sign, so it is taken off first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t at = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), at);
  // The end check refuses trailing text: "12x" would otherwise read as 12.
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return true;
  if (at > now_unix) {
    TV_WARN(kLog, "Lock timestamp is in the future: {}", lock);
    return true;
  }
  // The limit itself still counts as fresh: with 600 seconds, an age of 600 is kept and 601 is
  // stale.
  return now_unix - at > limit_seconds;
}

void reconcile_rollup_locks(const std::filesystem::path& note, ReconcileStats& stats,
                            const RollupUpdatedFn& rollup_updated, std::int64_t now_unix) {
  ++stats.checked;
  const auto path = note.string();
  auto text = utils::file_io::read_utf8_text(note);
  if (!text) {
    TV_WARN(kLog, "Failed to read rollup {}: {}", path, text.error().to_string());
    return;
  }
  auto split = utils::split_markdown_frontmatter(*text);
  if (!split) {
    TV_WARN(kLog, "Failed to parse rollup frontmatter {}: {}", path, split.error().to_string());
    return;
  }
  auto record = parse_rollup_lock_view(split->frontmatter);
  if (!record) {
    TV_WARN(kLog, "Failed to parse rollup frontmatter {}: {}", path, record.error().to_string());
    return;
  }
  if (!record->lock || !is_lock_stale(*record->lock, kRollupLockLimitSeconds, now_unix)) return;
  // Counted before the rewrite, so stale_found exceeds reset when a rewrite fails.
  ++stats.stale_found;
  TV_WARN(kLog, "Found stale lock on rollup {}: {} (resetting to pending)", path, *record->lock);
  clear_stale_lock(*record);
  auto yaml = rollup_lock_view_yaml(*record);
  if (!yaml) {
    TV_WARN(kLog, "Failed to write rollup frontmatter {}: {}", path, yaml.error().to_string());
    return;
  }
  // Only the frontmatter is written anew; the body goes back as it was split off.
  if (auto ok = utils::atomic_rewrite_file_blocking(note, "---\n" + *yaml + "---\n" + split->body); !ok) {
    TV_WARN(kLog, "Failed to reset rollup {}: {}", path, ok.error().to_string());
    return;
  }
  ++stats.reset;
  TV_INFO(kLog, "Reset stale lock on rollup {}", path);
  // Called only once the new text is on disk; an empty function is allowed and skipped.
  if (rollup_updated) rollup_updated(path);
}

Result<> reconcile_rollup_folder(const std::filesystem::path& folder, ReconcileStats& stats,
                                 const RollupUpdatedFn& rollup_updated, std::int64_t now_unix) {
  std::error_code ec;
  // A folder whose existence cannot be checked is treated like a missing one.
  if (!std::filesystem::exists(folder, ec) || ec) return {};
  auto files = services::list_markdown_files(folder);
  if (!files) return fail(std::move(files.error()));
  for (const auto& f : *files) reconcile_rollup_locks(f, stats, rollup_updated, now_unix);
  return {};
}

}  // namespace tavrin::workers::reconciler
